/*
 * Linearises colour channels, weights them into a luminance and compares two luminances as a
 * ratio, which decides whether a preferred text colour is kept.
 */
#include "ui/contrast.hpp"

#include <algorithm>
#include <cmath>

namespace kova {

namespace {

float linear_channel(float c) {
    // Unclamped negative channels could bring the divisor in contrast_ratio to zero.
    c = std::clamp(c, 0.0f, 1.0f);
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

}  // namespace

float relative_luminance(const ImVec4& colour) {
    return 0.2126f * linear_channel(colour.x) + 0.7152f * linear_channel(colour.y) +
           0.0722f * linear_channel(colour.z);
}

float contrast_ratio(const ImVec4& a, const ImVec4& b) {
    const float la = relative_luminance(a), lb = relative_luminance(b);
    return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

// Luminance ignores alpha, so a translucent colour must be flattened here before its contrast is
// measured.
ImVec4 composite(const ImVec4& top, const ImVec4& below) {
    const float a = std::clamp(top.w, 0.0f, 1.0f);
    auto mix = [a](float t, float b) { return t * a + b * (1.0f - a); };
    return ImVec4(mix(top.x, below.x), mix(top.y, below.y), mix(top.z, below.z), 1.0f);
}

ImVec4 legible_text_colour(const ImVec4& preferred, const ImVec4& background) {
    if (contrast_ratio(preferred, background) >= kMinTextContrast) return preferred;
    const ImVec4 black(0.0f, 0.0f, 0.0f, 1.0f), white(1.0f, 1.0f, 1.0f, 1.0f);
    // The two tie at a background luminance near 0.179, both giving about 4.58, so the better one
    // still reaches kMinTextContrast.
    return contrast_ratio(black, background) >= contrast_ratio(white, background) ? black : white;
}

}  // namespace kova
