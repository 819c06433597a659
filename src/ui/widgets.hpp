// Small drawing helpers shared by the panels. Every text goes through
// ImGui::TextUnformatted, so text typed by the user is never read as a format string.
#pragma once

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

}  // namespace kova
