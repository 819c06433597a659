// Small drawing helpers shared by the panels. Every text goes through
// ImGui::TextUnformatted, so text typed by the user is never read as a format string.
#pragma once

#include <string>
#include <string_view>

#include "ui/controls.hpp"

struct ImFont;

namespace kova {

// A length in points as ImGui units (pixels) at the current fonts' scale.
float pt(float points);

// Plain text in the current font.
void text(std::string_view s);
// Plain text in the heading style.
void heading(std::string_view s);
// Plain text in the small style.
void small_text(std::string_view s);
// A vertical line in the current row, between the previous item and the next.
void vertical_separator();
// Empty space of `points` points below the previous item (plus the usual item spacing).
void vertical_space(float points);

// `s` as it fits into `max_width` in the current font: whole when it fits, else cut at a
// character boundary and ended with an ellipsis (just the ellipsis when nothing more fits).
std::string ellipsized_end(std::string_view s, float max_width);
// The same with the ellipsis in the middle: the start and the end of `s` stay visible.
std::string shortened_in_middle(std::string_view s, float max_width);
// While the previous item is hovered, a tooltip with `s` as plain text.
void tooltip_on_hover(std::string_view s);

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
