// The left panel: the Session section, the Consent section and the Enroll section.
#pragma once

#include "ui/controls.hpp"

namespace kova {

struct App;

// Draws the panel into the current window; its buttons act on the App.
void session_panel(App& app, Controls& controls);

}  // namespace kova
