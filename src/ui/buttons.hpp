// The panels' buttons: each a stop of the keyboard's focus order, and the settled
// button that a double click aimed at something else cannot press.
#pragma once

#include "ui/controls.hpp"

namespace kova {

// A button that is a stop of the keyboard's focus order.
bool focus_button(Controls& controls, const char* label);

// A focus_button for a control that can appear, move or change its label under the
// pointer. It does not act on a press that follows the previous press by less than the
// settle time, within ImGui's double-click distance, when it took its current place
// and label less than the settle time before that press: the quick second press was
// aimed at what was there before. Any other click, a deliberate click after that time,
// and Enter on the focused button act as ImGui::Button does.
bool settled_button(Controls& controls, const char* label);

}  // namespace kova
