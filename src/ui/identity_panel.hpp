// The right panel: the probe's verdict, the enrolled signatures, the character of the
// picture on screen and the preference model's strongest dimensions.
#pragma once

#include "ui/controls.hpp"

namespace kova {

struct App;

// Draws the panel into the current window; its buttons act on the App.
void identity_panel(App& app, Controls& controls);

}  // namespace kova
