// The panels' fonts: the embedded UI font at three sizes, or the built-in font.
#include "ui/fonts.hpp"

#include <imgui.h>
#include <imgui_freetype.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/utf8.hpp"

namespace kova {

namespace {

// Basic Latin, Latin-1 Supplement and Latin Extended-A, so that most European names
// typed into the enrolment field can be drawn, and the ellipsis that ends a text cut
// to fit.
constexpr ImWchar kGlyphRanges[] = {0x0020, 0x00FF, 0x0100, 0x017F, 0x2026, 0x2026, 0};

// The base ranges and `extra` as glyph ranges (pairs, ended by 0).
ImVector<ImWchar> ranges_with(std::span<const ImWchar> extra, bool with_base) {
    ImFontGlyphRangesBuilder builder;
    if (with_base) builder.AddRanges(kGlyphRanges);
    for (const ImWchar c : extra) builder.AddChar(c);
    ImVector<ImWchar> ranges;
    builder.BuildRanges(&ranges);
    return ranges;
}

void add_font(ImFontAtlas& atlas, std::span<const std::uint8_t> file, int face, float pixels, const ImWchar* ranges,
              bool merge) {
    ImFontConfig config;
    config.SizePixels = pixels;
    config.FontNo = face;
    config.MergeMode = merge;
    config.FontDataOwnedByAtlas = false;
    // ImGui takes a non-const pointer but, without ownership, never writes through it.
    void* data = const_cast<std::uint8_t*>(file.data());
    atlas.AddFontFromMemoryTTF(data, static_cast<int>(file.size()), pixels, &config, ranges);
}

// The UI font at `pixels` with the extra characters, then each fallback font merged
// into it for its own characters. The ranges must live until the atlas is built.
void add_style(ImFontAtlas& atlas, std::span<const std::uint8_t> font_file, float pixels,
               const ImVector<ImWchar>& ui_ranges, const std::vector<ImVector<ImWchar>>& fallback_ranges,
               const ExtraCharacters& extra) {
    if (font_file.empty()) {
        ImFontConfig config;
        config.SizePixels = pixels;
        atlas.AddFontDefault(&config);
        return;
    }
    add_font(atlas, font_file, 0, pixels, ui_ranges.Data, false);
    for (std::size_t i = 0; i < extra.fallbacks.size(); ++i) {
        add_font(atlas, extra.fallbacks[i].file, extra.fallbacks[i].face, pixels, fallback_ranges[i].Data, true);
    }
}

ImFont* atlas_font(int index) {
    if (ImGui::GetCurrentContext() == nullptr) return nullptr;
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    if (atlas == nullptr || index >= atlas->Fonts.Size) return nullptr;
    return atlas->Fonts[index];
}

// Adds to `font` the glyph drawn for characters no font of the atlas has: a box about
// as wide as a letter, standing on the baseline. Its place in the atlas is drawn by
// draw_missing_glyph_box once the atlas is built.
int add_missing_glyph(ImFontAtlas& atlas, ImFont& font, float pixels) {
    const int width = std::max(4, static_cast<int>(std::lround(pixels * 0.5f)));
    const int height = std::max(5, static_cast<int>(std::lround(pixels * 0.62f)));
    // The fonts' line is as high as their size, the baseline about 0.8 of it down.
    const float top = std::round(pixels * 0.8f) - static_cast<float>(height);
    const float advance = std::round(static_cast<float>(width) + pixels * 0.16f);
    font.FallbackChar = kMissingGlyph;
    return atlas.AddCustomRectFontGlyph(&font, kMissingGlyph, width, height, advance,
                                        ImVec2(std::round(pixels * 0.08f), top));
}

// The box's outline, about a twelfth of the size thick, into the built atlas's
// coverage pixels.
void draw_missing_glyph_box(ImFontAtlas& atlas, int rect_index, float pixels) {
    const ImFontAtlasCustomRect* rect = atlas.GetCustomRectByIndex(rect_index);
    if (rect == nullptr || !rect->IsPacked()) return;
    const int stroke = std::max(1, static_cast<int>(std::lround(pixels / 12.0f)));
    for (int y = 0; y < rect->Height; ++y) {
        for (int x = 0; x < rect->Width; ++x) {
            const bool edge = x < stroke || y < stroke || x >= rect->Width - stroke || y >= rect->Height - stroke;
            const std::size_t at = static_cast<std::size_t>(rect->Y + y) * static_cast<std::size_t>(atlas.TexWidth) +
                                   static_cast<std::size_t>(rect->X + x);
            const unsigned char coverage = edge ? 0xFF : 0x00;
            if (atlas.TexPixelsAlpha8 != nullptr) atlas.TexPixelsAlpha8[at] = coverage;
            if (atlas.TexPixelsRGBA32 != nullptr) atlas.TexPixelsRGBA32[at] = IM_COL32(255, 255, 255, coverage);
        }
    }
}

}  // namespace

void add_ui_fonts(ImFontAtlas& atlas, std::span<const std::uint8_t> font_file, float scale,
                  const ExtraCharacters& extra) {
    if (!(scale > 0.0f)) scale = 1.0f;
    atlas.Clear();
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    atlas.FontBuilderFlags = 0;
    const ImVector<ImWchar> ui_ranges = ranges_with(extra.in_ui_font, true);
    std::vector<ImVector<ImWchar>> fallback_ranges;
    for (const FallbackFont& fallback : extra.fallbacks) fallback_ranges.push_back(ranges_with(fallback.characters, false));
    std::vector<std::pair<int, float>> boxes;
    for (const float size : {kBodyFontSize, kSmallFontSize, kHeadingFontSize}) {
        add_style(atlas, font_file, size * scale, ui_ranges, fallback_ranges, extra);
        boxes.emplace_back(add_missing_glyph(atlas, *atlas.Fonts.back(), size * scale), size * scale);
    }
    atlas.Build();
    for (const auto& [rect, pixels] : boxes) draw_missing_glyph_box(atlas, rect, pixels);
}

std::vector<ImWchar> characters_in_font(std::span<const std::uint8_t> font_file, int face,
                                        std::span<const ImWchar> characters) {
    std::vector<ImWchar> found;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return found;
    FT_Face loaded = nullptr;
    if (FT_New_Memory_Face(library, font_file.data(), static_cast<FT_Long>(font_file.size()), face, &loaded) == 0) {
        for (const ImWchar c : characters) {
            if (FT_Get_Char_Index(loaded, c) != 0) found.push_back(c);
        }
        FT_Done_Face(loaded);
    }
    FT_Done_FreeType(library);
    return found;
}

std::vector<ImWchar> characters_missing(const ImFont& font, std::string_view text) {
    std::vector<ImWchar> missing;
    while (!text.empty()) {
        char32_t cp = 0;
        text.remove_prefix(decode_utf8(text, cp));
        if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || cp > IM_UNICODE_CODEPOINT_MAX || cp == kMissingGlyph) continue;
        const auto c = static_cast<ImWchar>(cp);
        if (font.FindGlyphNoFallback(c) == nullptr && std::find(missing.begin(), missing.end(), c) == missing.end()) {
            missing.push_back(c);
        }
    }
    return missing;
}

float ui_scale() {
    const ImFont* body = atlas_font(kBodyFontIndex);
    if (body == nullptr) return 1.0f;
    // A built font knows its size; before the atlas is built only its configuration does.
    float pixels = body->FontSize;
    const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    if (!(pixels > 0.0f) && atlas->ConfigData.Size > 0) pixels = atlas->ConfigData[0].SizePixels;
    return pixels > 0.0f ? pixels / kBodyFontSize : 1.0f;
}

ImFont* body_font() { return atlas_font(kBodyFontIndex); }
ImFont* small_font() { return atlas_font(kSmallFontIndex); }
ImFont* heading_font() { return atlas_font(kHeadingFontIndex); }

}  // namespace kova
