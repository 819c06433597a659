// Small drawing helpers shared by the panels. Every text goes through
// ImGui::TextUnformatted, so text typed by the user is never read as a format string.
#pragma once

#include <string>
#include <string_view>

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

// A button for a control that can appear, move or change its label under the pointer.
// It does not act on a click that continues a double click (ImGui's double-click time
// and distance) when it took its current place and label less than the double-click
// time before that press: the double click was aimed at what was there before. Any
// other click, and a deliberate click after that time, acts as ImGui::Button does.
bool settled_button(const char* label);

}  // namespace kova
