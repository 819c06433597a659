// The three text styles of the panels: body, small and heading, each one font of the
// ImGui font atlas.
#pragma once

#include <cstdint>
#include <span>

struct ImFont;
struct ImFontAtlas;

namespace kova {

inline constexpr int kBodyFontIndex = 0;
inline constexpr int kSmallFontIndex = 1;
inline constexpr int kHeadingFontIndex = 2;

// Point sizes of the three styles before the content scale is applied.
inline constexpr float kBodyFontSize = 15.0f;
inline constexpr float kSmallFontSize = 12.5f;
inline constexpr float kHeadingFontSize = 19.0f;

// Replaces the fonts of `atlas` with the body (index 0), small (1) and heading (2)
// fonts, rasterised by FreeType from the OpenType file bytes at `scale` pixels per
// point. The atlas never takes ownership of the bytes. An empty span gives
// ImGui's built-in font in the three sizes instead.
void add_ui_fonts(ImFontAtlas& atlas, std::span<const std::uint8_t> font_file, float scale);

// Pixels per point of the current context: the body font's size over its point size,
// 1 when the atlas holds no body font. The panels' fixed sizes are multiplied by it so
// that they grow with the fonts and the style on a high-density display.
float ui_scale();

// The fonts of the current ImGui context's atlas for each style; nullptr (ImGui's
// default font when pushed) when the atlas does not hold that style.
ImFont* body_font();
ImFont* small_font();
ImFont* heading_font();

}  // namespace kova
