// The three text styles of the panels: body, small and heading, each one font of the
// ImGui font atlas.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <imgui.h>

struct ImFont;
struct ImFontAtlas;

namespace kova {

inline constexpr int kBodyFontIndex = 0;
inline constexpr int kSmallFontIndex = 1;
inline constexpr int kHeadingFontIndex = 2;

// The character whose glyph, a box, stands for every character no font of the atlas
// has: U+FFFF, a code point that is no character, so no font draws it and no text
// means it.
inline constexpr ImWchar kMissingGlyph = 0xFFFF;

// Point sizes of the three styles before the content scale is applied.
inline constexpr float kBodyFontSize = 15.0f;
inline constexpr float kSmallFontSize = 12.5f;
inline constexpr float kHeadingFontSize = 19.0f;

// A font file that draws characters the UI font lacks, found among the system's fonts.
struct FallbackFont {
    std::vector<std::uint8_t> file;  // the whole font file
    int face = 0;                    // the face, in a font collection
    std::vector<ImWchar> characters; // the characters taken from it
};

// Characters the atlas holds beyond the usual Latin ones: those the UI font has, and
// those taken from fallback fonts.
struct ExtraCharacters {
    std::vector<ImWchar> in_ui_font;
    std::vector<FallbackFont> fallbacks;
};

// Replaces the fonts of `atlas` with the body (index 0), small (1) and heading (2)
// fonts, rasterised by FreeType from the OpenType file bytes at `scale` pixels per
// point, each with the extra characters merged in and with the box of kMissingGlyph,
// which every character the atlas lacks is drawn as, and builds the atlas. The atlas
// never takes ownership of the bytes. An empty span gives ImGui's built-in font in the
// three sizes instead (without extra characters).
void add_ui_fonts(ImFontAtlas& atlas, std::span<const std::uint8_t> font_file, float scale,
                  const ExtraCharacters& extra = {});

// Those of `characters` that face `face` of the font file maps to a glyph (none when
// the file is not a font FreeType reads).
std::vector<ImWchar> characters_in_font(std::span<const std::uint8_t> font_file, int face,
                                        std::span<const ImWchar> characters);

// The printable characters of the UTF-8 `text` that `font` has no glyph for, each
// once, in order (any Unicode character: the atlas's characters are 32 bits wide).
std::vector<ImWchar> characters_missing(const ImFont& font, std::string_view text);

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
