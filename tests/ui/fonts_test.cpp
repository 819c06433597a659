// The three text styles: built by FreeType from the UI font, or from ImGui's own font.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_freetype.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <cstring>
#include <string>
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

// A CJK font from a Debian font package (fonts-wqy-microhei), standing in for what the
// system's font lookup finds.
const char* const kCjkFont = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

TEST(UiFonts, ExtraCharactersComeFromTheUiFontOrAFallbackFontInEveryStyle) {
    if (!std::filesystem::exists(kInterFont) || !std::filesystem::exists(kCjkFont)) GTEST_SKIP() << "fonts missing";
    const std::vector<std::uint8_t> inter = read_file(kInterFont);
    const std::string text = "/home/\u5f20\u4f1f/\u30c7\u30fc\u30bf \uae40\ubbfc\uc900 \u0416\u0435\u043d\u044f \u00e9";
    ImFontAtlas plain;
    add_ui_fonts(plain, inter, 1.0f);
    // Han, kana, Hangul and Cyrillic are beyond the usual ranges; é is within them.
    const std::vector<ImWchar> missing = characters_missing(*plain.Fonts[kBodyFontIndex], text);
    ASSERT_EQ(missing.size(), 12u);
    EXPECT_EQ(missing.front(), 0x5F20);
    EXPECT_EQ(missing.back(), 0x044F);

    // The UI font has the Cyrillic letters; the rest is for the fallback.
    const std::vector<ImWchar> in_ui_font = characters_in_font(inter, 0, missing);
    EXPECT_EQ(in_ui_font, (std::vector<ImWchar>{0x0416, 0x0435, 0x043D, 0x044F}));
    std::vector<ImWchar> rest;
    for (const ImWchar c : missing) {
        if (std::find(in_ui_font.begin(), in_ui_font.end(), c) == in_ui_font.end()) rest.push_back(c);
    }
    FallbackFont cjk{read_file(kCjkFont), 0, {}};
    cjk.characters = characters_in_font(cjk.file, 0, rest);
    ASSERT_EQ(cjk.characters, rest);

    ImFontAtlas atlas;
    add_ui_fonts(atlas, inter, 1.0f, ExtraCharacters{in_ui_font, {cjk}});
    expect_three_styles(atlas, 1.0f);
    for (ImFont* font : atlas.Fonts) EXPECT_TRUE(characters_missing(*font, text).empty()) << font->FontSize;
    // A glyph of the fallback font is drawn at the style's size: a full-width Han glyph
    // is far wider than the atlas's fallback "?".
    const ImFontGlyph* han = atlas.Fonts[kBodyFontIndex]->FindGlyphNoFallback(0x5F20);
    ASSERT_NE(han, nullptr);
    EXPECT_GT(han->AdvanceX, 0.8f * kBodyFontSize);
    EXPECT_GT(han->AdvanceX, 1.5f * atlas.Fonts[kBodyFontIndex]->FindGlyph('?')->AdvanceX);
}

TEST(UiFonts, CharactersInFontReadsTheFontsOwnMap) {
    if (!std::filesystem::exists(kInterFont)) GTEST_SKIP() << kInterFont << " is not installed";
    const std::vector<std::uint8_t> inter = read_file(kInterFont);
    const std::vector<ImWchar> asked = {'A', 0x5F20, 0x0416, 0x0378};
    EXPECT_EQ(characters_in_font(inter, 0, asked), (std::vector<ImWchar>{'A', 0x0416}));
    const std::vector<std::uint8_t> not_a_font(64, 0x5A);
    EXPECT_TRUE(characters_in_font(not_a_font, 0, asked).empty());
    EXPECT_TRUE(characters_in_font({}, 0, asked).empty());
}

TEST(UiFonts, MissingCharactersAreEachListedOnceAndSkipControlsAndMalformedBytes) {
    ImFontAtlas atlas;
    add_ui_fonts(atlas, {}, 1.0f);
    // Characters above U+FFFF (an emoji, an ideograph of CJK Extension B, the last
    // code point) are listed like any other; the box's own code point is not.
    const std::string text = "ab\tc\u5f20\u5f20\xff\x80\u4f1f\U0001F600\U00020000\uffff\U0010FFFF\U0001F600";
    EXPECT_EQ(characters_missing(*atlas.Fonts[0], text),
              (std::vector<ImWchar>{0x5F20, 0x4F1F, 0x1F600, 0x20000, 0x10FFFF}));
    EXPECT_TRUE(characters_missing(*atlas.Fonts[0], "").empty());
}

// The coverage of a glyph's pixels in the built atlas, row by row.
std::vector<std::vector<int>> glyph_coverage(ImFontAtlas& atlas, const ImFontGlyph& glyph) {
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
    const int x0 = static_cast<int>(std::lround(glyph.U0 * width)), x1 = static_cast<int>(std::lround(glyph.U1 * width));
    const int y0 = static_cast<int>(std::lround(glyph.V0 * height)), y1 = static_cast<int>(std::lround(glyph.V1 * height));
    std::vector<std::vector<int>> rows;
    for (int y = y0; y < y1; ++y) {
        rows.emplace_back();
        for (int x = x0; x < x1; ++x) rows.back().push_back(pixels[(y * width + x) * 4 + 3]);
    }
    return rows;
}

TEST(UiFonts, ACharacterNoFontHasIsDrawnAsAnEmptyBoxInEveryStyleAndScale) {
    if (!std::filesystem::exists(kInterFont)) GTEST_SKIP() << kInterFont << " is not installed";
    const std::vector<std::uint8_t> inter = read_file(kInterFont);
    struct Case {
        bool ui_font;
        float scale;
    };
    for (const Case c : {Case{true, 1.0f}, Case{true, 1.5f}, Case{true, 2.0f}, Case{false, 1.0f}}) {
        SCOPED_TRACE(testing::Message() << (c.ui_font ? "UI font" : "built-in font") << " at " << c.scale);
        ImFontAtlas atlas;
        add_ui_fonts(atlas, c.ui_font ? std::span<const std::uint8_t>(inter) : std::span<const std::uint8_t>(), c.scale);
        for (ImFont* font : atlas.Fonts) {
            // Unassigned, private-use, Han and emoji characters, none of them in the atlas.
            const ImFontGlyph* box = font->FindGlyphNoFallback(kMissingGlyph);
            ASSERT_NE(box, nullptr);
            for (const ImWchar missing : {ImWchar{0x0378}, ImWchar{0xE000}, ImWchar{0x5F20}, ImWchar{0x1F600}}) {
                ASSERT_EQ(font->FindGlyphNoFallback(missing), nullptr);
                EXPECT_EQ(font->FindGlyph(missing), box);
            }
            // Not drawn as another character: neither "?" nor the replacement character.
            EXPECT_NE(font->FindGlyph('?'), box);
            EXPECT_NE(font->FallbackChar, ImWchar{'?'});
            EXPECT_NE(font->FallbackChar, ImWchar{0xFFFD});
            // A box of about a letter's width whose outline is drawn and whose inside
            // is empty, standing above the baseline like a capital.
            const ImFontGlyph* capital = font->FindGlyphNoFallback('H');
            ASSERT_NE(capital, nullptr);
            EXPECT_TRUE(box->Visible);
            EXPECT_GT(box->AdvanceX, 0.6f * capital->AdvanceX);
            EXPECT_LT(box->AdvanceX, 1.6f * capital->AdvanceX);
            EXPECT_NEAR(box->Y1, capital->Y1, 0.12f * font->FontSize);
            EXPECT_GT(box->Y1 - box->Y0, 0.5f * (capital->Y1 - capital->Y0));
            const auto rows = glyph_coverage(atlas, *box);
            ASSERT_GE(rows.size(), 5u);
            ASSERT_GE(rows[0].size(), 4u);
            const std::size_t h = rows.size(), w = rows[0].size();
            for (std::size_t x = 0; x < w; ++x) EXPECT_EQ(rows[0][x] + rows[h - 1][x], 2 * 255) << x;
            for (std::size_t y = 0; y < h; ++y) EXPECT_EQ(rows[y][0] + rows[y][w - 1], 2 * 255) << y;
            EXPECT_EQ(rows[h / 2][w / 2], 0);
        }
    }
}

}  // namespace
}  // namespace kova
