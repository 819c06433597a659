// The mode switch of the top bar.
#pragma once

#include "reward/mode.hpp"

namespace kova {

struct App;

// Selects `mode` and logs the switch as an event named after it; the status line then
// reads "Mode: " + its stored name. Selecting the current mode does nothing.
void switch_mode(App& app, Mode mode);

}  // namespace kova
