// The window's fonts on Linux: fontconfig finds fonts for what the UI font lacks, and
// the atlas grows when a text with new characters appears.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "shell/system_fonts.hpp"
#include "shell/window_fonts.hpp"
#include "ui/fonts.hpp"

namespace kova {
namespace {

// The tests' CJK font (fonts-wqy-microhei) draws Han, kana and Hangul.
constexpr const char* kCjkFont = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

std::vector<ImWchar> all_characters(const std::vector<FallbackFont>& fonts) {
    std::vector<ImWchar> all;
    for (const FallbackFont& font : fonts) all.insert(all.end(), font.characters.begin(), font.characters.end());
    std::sort(all.begin(), all.end());
    return all;
}

TEST(SystemFonts, FontconfigFindsAFontForEachCjkCharacter) {
    if (!std::filesystem::exists(kCjkFont)) GTEST_SKIP() << kCjkFont << " is not installed";
    const std::vector<ImWchar> asked = {0x4F1F, 0x5F20, 0x30C7, 0xAE40};  // 伟 张 デ 김
    const std::vector<FallbackFont> fonts = system_fonts_for(asked);
    ASSERT_FALSE(fonts.empty());
    EXPECT_EQ(all_characters(fonts), (std::vector<ImWchar>{0x30C7, 0x4F1F, 0x5F20, 0xAE40}));
    for (const FallbackFont& font : fonts) {
        EXPECT_FALSE(font.file.empty());
        EXPECT_EQ(characters_in_font(font.file, font.face, font.characters), font.characters);
    }
    // An unassigned code point is in no font; nothing is asked for nothing.
    EXPECT_TRUE(all_characters(system_fonts_for(std::vector<ImWchar>{0x0378})).empty());
    EXPECT_TRUE(system_fonts_for({}).empty());
}

// DejaVu Sans (fonts-dejavu-core, which fontconfig's configuration depends on) draws
// emoticons above U+FFFF in outline.
constexpr const char* kDejaVuFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

TEST(SystemFonts, CharactersAboveUFFFFAreLookedUpLikeAnyOther) {
    if (!std::filesystem::exists(kCjkFont) || !std::filesystem::exists(kDejaVuFont)) GTEST_SKIP() << "fonts missing";
    // An emoji and a Han character asked together come each from a font that has it;
    // a code point no font has (the last one of plane 16) is left out.
    const std::vector<ImWchar> asked = {0x1F600, 0x674E, 0x10FFFD};
    const std::vector<FallbackFont> fonts = system_fonts_for(asked);
    EXPECT_EQ(all_characters(fonts), (std::vector<ImWchar>{0x674E, 0x1F600}));
    for (const FallbackFont& font : fonts) {
        EXPECT_EQ(characters_in_font(font.file, font.face, font.characters), font.characters);
    }
}

struct WindowFontsTest : testing::Test {
    ImGuiContext* context = ImGui::CreateContext();
    WindowFonts fonts;
    ~WindowFontsTest() override { ImGui::DestroyContext(context); }
    const ImFont& body() const { return *body_font(); }
};

TEST_F(WindowFontsTest, TheAtlasGrowsForNewCharactersAndAsksForEachOnlyOnce) {
    if (!std::filesystem::exists(kCjkFont)) GTEST_SKIP() << kCjkFont << " is not installed";
    build_window_fonts(fonts);
    const std::string path = "/home/\u5f20\u4f1f/.local/share/KOVA";
    EXPECT_TRUE(characters_missing(body(), "/home/somebody/.local/share/KOVA\nUser A").empty());
    EXPECT_FALSE(note_new_characters(fonts, "/home/somebody/.local/share/KOVA\nUser A"));
    ASSERT_TRUE(note_new_characters(fonts, path));
    build_window_fonts(fonts);
    EXPECT_TRUE(characters_missing(body(), path).empty());
    EXPECT_FALSE(note_new_characters(fonts, path + "\nUser A"));

    // A typed name with a new script: the atlas grows again and keeps what it had.
    const std::string typed = path + "\n\uae40\ubbfc\uc900";
    ASSERT_TRUE(note_new_characters(fonts, typed));
    build_window_fonts(fonts);
    EXPECT_TRUE(characters_missing(body(), typed).empty());

    // A character no font has is asked for once, not in every update.
    EXPECT_TRUE(note_new_characters(fonts, typed + "\u0378"));
    build_window_fonts(fonts);
    EXPECT_EQ(characters_missing(body(), typed + "\u0378"), std::vector<ImWchar>{0x0378});
    EXPECT_FALSE(note_new_characters(fonts, typed + "\u0378 "));
    // A name with an emoji: the atlas takes it from a system font.
    if (!std::filesystem::exists(kDejaVuFont)) return;
    const std::string emoji = typed + "\u0378 Zo\u00eb \U0001F600";
    ASSERT_TRUE(note_new_characters(fonts, emoji));
    build_window_fonts(fonts);
    EXPECT_EQ(characters_missing(body(), emoji), std::vector<ImWchar>{0x0378});
    EXPECT_NE(body().FindGlyph(0x1F600), body().FindGlyph(kMissingGlyph));
    EXPECT_EQ(body().FindGlyph(0x0378), body().FindGlyph(kMissingGlyph));
}

}  // namespace
}  // namespace kova
