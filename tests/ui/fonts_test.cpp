// The three text styles: built by FreeType from the UI font, or from ImGui's own font.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_freetype.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "ui/fonts.hpp"

namespace kova {
namespace {

// The UI font the program embeds on Debian (fonts-inter).
const char* const kInterFont = "/usr/share/fonts/opentype/inter/Inter-Regular.otf";

std::vector<std::uint8_t> read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void expect_three_styles(ImFontAtlas& atlas, float scale) {
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
    ASSERT_NE(pixels, nullptr);
    ASSERT_EQ(atlas.Fonts.Size, 3);
    EXPECT_EQ(atlas.FontBuilderIO, ImGuiFreeType::GetBuilderForFreeType());
    EXPECT_FLOAT_EQ(atlas.Fonts[kBodyFontIndex]->FontSize, kBodyFontSize * scale);
    EXPECT_FLOAT_EQ(atlas.Fonts[kSmallFontIndex]->FontSize, kSmallFontSize * scale);
    EXPECT_FLOAT_EQ(atlas.Fonts[kHeadingFontIndex]->FontSize, kHeadingFontSize * scale);
    EXPECT_LT(kSmallFontSize, kBodyFontSize);
    EXPECT_LT(kBodyFontSize, kHeadingFontSize);
    for (ImFont* font : atlas.Fonts) EXPECT_NE(font->FindGlyphNoFallback('K'), nullptr);
}

TEST(UiFonts, FontFileGivesThreeStylesWithoutTakingTheFile) {
    if (!std::filesystem::exists(kInterFont)) GTEST_SKIP() << kInterFont << " is not installed";
    const std::vector<std::uint8_t> file = read_file(kInterFont);
    ImFontAtlas atlas;
    add_ui_fonts(atlas, file, 1.5f);
    ASSERT_EQ(atlas.ConfigData.Size, 3);
    // ImGui 1.86 copies data it was not given to own, and frees only its copy: the
    // caller's bytes (static data in the program) are never freed by the atlas.
    for (const ImFontConfig& config : atlas.ConfigData) {
        EXPECT_NE(config.FontData, file.data());
        ASSERT_EQ(config.FontDataSize, static_cast<int>(file.size()));
        EXPECT_EQ(std::memcmp(config.FontData, file.data(), file.size()), 0);
    }
    expect_three_styles(atlas, 1.5f);
    // Accented Latin names can be drawn.
    EXPECT_NE(atlas.Fonts[kBodyFontIndex]->FindGlyphNoFallback(0x00E9), nullptr);  // é
    EXPECT_NE(atlas.Fonts[kBodyFontIndex]->FindGlyphNoFallback(0x0142), nullptr);  // ł
}

TEST(UiFonts, EmptyFileFallsBackToTheBuiltInFont) {
    ImFontAtlas atlas;
    add_ui_fonts(atlas, {}, 1.0f);
    expect_three_styles(atlas, 1.0f);
}

TEST(UiFonts, AddingAgainReplacesTheStyles) {
    ImFontAtlas atlas;
    atlas.AddFontDefault();
    add_ui_fonts(atlas, {}, 1.0f);
    add_ui_fonts(atlas, {}, 2.0f);
    expect_three_styles(atlas, 2.0f);
}

TEST(UiFonts, AccessorsFindEachStyleInTheCurrentContext) {
    ImGuiContext* context = ImGui::CreateContext();
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    atlas.AddFontDefault();
    EXPECT_EQ(body_font(), atlas.Fonts[0]);
    EXPECT_EQ(small_font(), nullptr);  // pushing nullptr selects ImGui's default font
    EXPECT_EQ(heading_font(), nullptr);

    add_ui_fonts(atlas, {}, 1.0f);
    EXPECT_EQ(body_font(), atlas.Fonts[kBodyFontIndex]);
    EXPECT_EQ(small_font(), atlas.Fonts[kSmallFontIndex]);
    EXPECT_EQ(heading_font(), atlas.Fonts[kHeadingFontIndex]);
    EXPECT_FLOAT_EQ(ui_scale(), 1.0f);
    add_ui_fonts(atlas, {}, 1.75f);
    EXPECT_FLOAT_EQ(ui_scale(), 1.75f);
    ImGui::DestroyContext(context);
    EXPECT_EQ(body_font(), nullptr);
    EXPECT_FLOAT_EQ(ui_scale(), 1.0f);
}

}  // namespace
}  // namespace kova
