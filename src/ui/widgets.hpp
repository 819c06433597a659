// Small drawing helpers shared by the panels. Every text goes through
// ImGui::TextUnformatted, so text typed by the user is never read as a format string.
#pragma once

#include <string>
#include <string_view>

#include <imgui.h>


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

// A figure row's fixed geometry, in points.
inline constexpr float kStatLabelWidth = 92.0f;
inline constexpr float kStatRowHeight = 18.0f;
inline constexpr float kStatBarWidth = 118.0f;

// One figure row: `label` in a 92 × 18-point cell, then a 118-point progress bar filled
// to `fraction` (limited to [0, 1]) with `value_text` written on it. The label is drawn
// as plain text, so it may be any text the user typed.
// A label wider than its cell ends with an ellipsis and shows in full on hover.
void stat_row(std::string_view label, float fraction, std::string_view value_text);

// The colours of a figure row's value text over the bar's filled and empty parts: the
// theme's text colour where it reaches a contrast of 4.5 : 1, else black or white.
struct BarTextColours {
    ImVec4 on_fill, on_empty;
};
BarTextColours bar_text_colours(const ImGuiStyle& style);

}  // namespace kova
