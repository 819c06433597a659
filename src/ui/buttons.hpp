// The panels' buttons: each a stop of the keyboard's focus order, and the settled
// button that a double click aimed at something else cannot press.
#pragma once

#include "ui/controls.hpp"

namespace kova {

// A button that is a stop of the keyboard's focus order; `removes` marks one whose
// press removes something.
bool focus_button(Controls& controls, const char* label, bool removes = false);

// A focus_button for a control that can appear, move or change its label under the
// pointer. A click on it acts only when the button had its current place and label
// for at least the settle time before the press, and already had them when the burst
// of presses that press ends began (presses each less than the settle time after the
// one before): a press meant for what was there before, however far the pointer
// drifted, and every press of a quick run of clicks that made the button appear, are
// ignored until the clicks pause for the settle time. Wherever the pointer is, a
// button that stayed in place takes every click, and Enter on the focused button acts
// as ImGui::Button does. The places the window opened with count as settled until the
// first press.
bool settled_button(Controls& controls, const char* label, bool removes = false);

}  // namespace kova
