// The panels' fonts: the embedded UI font at three sizes, or the built-in font.
#include "ui/fonts.hpp"

#include <imgui.h>
#include <imgui_freetype.h>

namespace kova {

namespace {

// Basic Latin, Latin-1 Supplement and Latin Extended-A, so that most European names
// typed into the enrolment field can be drawn, and the ellipsis that ends a text cut
// to fit.
constexpr ImWchar kGlyphRanges[] = {0x0020, 0x00FF, 0x0100, 0x017F, 0x2026, 0x2026, 0};

void add_style(ImFontAtlas& atlas, std::span<const std::uint8_t> font_file, float pixels) {
    ImFontConfig config;
    config.SizePixels = pixels;
    if (font_file.empty()) {
        atlas.AddFontDefault(&config);
        return;
    }
    config.FontDataOwnedByAtlas = false;
    // ImGui takes a non-const pointer but, without ownership, never writes through it.
    void* data = const_cast<std::uint8_t*>(font_file.data());
    atlas.AddFontFromMemoryTTF(data, static_cast<int>(font_file.size()), pixels, &config, kGlyphRanges);
}

ImFont* atlas_font(int index) {
    if (ImGui::GetCurrentContext() == nullptr) return nullptr;
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    if (atlas == nullptr || index >= atlas->Fonts.Size) return nullptr;
    return atlas->Fonts[index];
}

}  // namespace

void add_ui_fonts(ImFontAtlas& atlas, std::span<const std::uint8_t> font_file, float scale) {
    if (!(scale > 0.0f)) scale = 1.0f;
    atlas.Clear();
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    atlas.FontBuilderFlags = 0;
    add_style(atlas, font_file, kBodyFontSize * scale);
    add_style(atlas, font_file, kSmallFontSize * scale);
    add_style(atlas, font_file, kHeadingFontSize * scale);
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
