// Keyboard operation of the panels. Tab and Shift+Tab move the focus through every
// control of the window in reading order (top bar, left panel, picture, right panel),
// across the panels and round from the last to the first; the focused control wears a
// ring; Enter activates it; the arrow keys move a focused slider; Escape drops the
// focus. Space is left to the like: in the toolkit it never presses a control.
#pragma once

#include <imgui.h>

#include "ui/controls.hpp"

namespace kova {

// Sets up the toolkit's keyboard navigation for the panels, once, after the window
// backend has mapped its keys: Enter takes the place of Space as the key that
// activates the focused control, and Tab and Escape are left to the panels (they
// arrive as FocusKeys). With this, a Space press never reaches a control.
void use_keyboard_navigation(ImGuiIO& io);

// Start of the panels' layout: notes a press of the primary mouse button and drops
// the focus on Escape.
void begin_controls(Controls& controls);

// End of the panels' layout: applies this update's Tab and Shift+Tab presses, and
// moves the focus on when the focused control went away. While the ring is off no
// control holds the focus (a name field being typed into aside): Tab then starts at
// the first control and Shift+Tab at the last. A control that went away hands the
// focus to the one now in its place, or the nearest before it, that removes nothing.
void end_controls(Controls& controls);

// Makes the item just laid out a stop of the focus order, and draws the focus ring
// around it while it holds the keyboard focus; `outset` points beyond the item where
// the control draws more of itself around it; `removes` marks a control whose press
// removes something, which the focus never falls to by itself.
void focus_stop(Controls& controls, StopKind kind = StopKind::Press, float outset = 0.0f, bool removes = false);

// Whether the item just laid out holds the focus the keyboard moves (its ring shows).
bool has_keyboard_focus();

// When the item just laid out holds the keyboard focus, the control labelled `label`
// in the same place of the ID stack takes it as soon as it is laid out (in this update
// or the next): used where a press replaces the control by another.
void hand_focus_to(Controls& controls, const char* label);

}  // namespace kova
