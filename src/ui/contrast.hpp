// Text colours that stay legible on the colour behind them, by the relative luminance
// and contrast ratio of WCAG 2.
#pragma once

#include <imgui.h>

namespace kova {

// The least contrast ratio text is drawn with.
inline constexpr float kMinTextContrast = 4.5f;

// Relative luminance of an sRGB colour (alpha ignored), 0 for black to 1 for white.
float relative_luminance(const ImVec4& colour);

// (lighter + 0.05) / (darker + 0.05): 1 for equal colours, 21 for black on white.
float contrast_ratio(const ImVec4& a, const ImVec4& b);

// `top` painted over the opaque `below` with top's alpha; the result is opaque.
ImVec4 composite(const ImVec4& top, const ImVec4& below);

// `preferred` when it reaches kMinTextContrast on `background`, else black or white,
// whichever contrasts more.
ImVec4 legible_text_colour(const ImVec4& preferred, const ImVec4& background);

}  // namespace kova
