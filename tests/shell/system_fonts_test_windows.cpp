// Windows: fallback fonts come from the fonts the system lists, for the machine and
// for the user, whatever their file names.
#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "shell/system_fonts.hpp"

namespace kova {
namespace {

constexpr const wchar_t* kFontsKey = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";

// A CJK font of the build machine (fonts-wqy-microhei), seen through Wine's drive Z:.
const std::filesystem::path kCjkFont = KOVA_TEST_CJK_FONT;

std::vector<std::uint8_t> bytes_of(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::filesystem::path user_font_folder() {
    PWSTR local = nullptr;
    EXPECT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local)));
    std::filesystem::path folder = std::filesystem::path(local) / L"Microsoft" / L"Windows" / L"Fonts";
    CoTaskMemFree(local);
    return folder;
}

bool lists(const std::vector<std::filesystem::path>& files, const std::filesystem::path& file) {
    return std::any_of(files.begin(), files.end(), [&](const auto& f) {
        return std::filesystem::equivalent(f, file);
    });
}

// A copy of the CJK font installed for the user only, as Windows does it: the file in
// the user's font folder (or elsewhere) and a value under the user's Fonts key, here
// under names no list of known fonts holds. Removed again with the test.
struct UserFont {
    std::filesystem::path file;
    std::wstring value;

    UserFont(const std::filesystem::path& folder, const std::wstring& file_name, const std::wstring& value_name,
             bool registered, bool full_path)
        : file(folder / file_name), value(registered ? value_name : L"") {
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(kCjkFont, file, std::filesystem::copy_options::overwrite_existing);
        if (!registered) return;
        const std::wstring data = full_path ? file.wstring() : file_name;
        EXPECT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kFontsKey, value.c_str(), REG_SZ, data.c_str(),
                                  static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
    ~UserFont() {
        if (!value.empty()) RegDeleteKeyValueW(HKEY_CURRENT_USER, kFontsKey, value.c_str());
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
    }
};

TEST(WindowsSystemFonts, AFontInstalledForTheUserUnderAnyNameIsListedAndServes) {
    ASSERT_TRUE(std::filesystem::exists(kCjkFont)) << kCjkFont;
    const std::filesystem::path own = user_font_folder();
    const std::filesystem::path elsewhere = std::filesystem::temp_directory_path() / L"kova fonts \u00e9\u5b57";
    struct Case {
        const char* what;
        std::filesystem::path folder;
        std::wstring file_name, value_name;
        bool registered, full_path;
    };
    const Case cases[] = {
        {"registered with its full path", own, L"zq-hand-\u6c49.ttc", L"Zq Hand Face (TrueType)", true, true},
        {"registered by its file name", own, L"zq-plain.ttc", L"\u6c49\u5b57 Plain", true, false},
        {"registered outside the font folders", elsewhere, L"odd name.ttc", L"Odd (OpenType)", true, true},
        {"in the user's font folder only", own, L"unlisted-face.ttc", L"", false, false},
    };
    const std::vector<ImWchar> han = {0x674E, 0x96F7};  // 李雷
    const std::vector<std::uint8_t> cjk = bytes_of(kCjkFont);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const UserFont font(c.folder, c.file_name, c.value_name, c.registered, c.full_path);
        const std::vector<std::filesystem::path> files = system_font_files();
        ASSERT_TRUE(lists(files, font.file));
        // Listed only once however many ways it is named.
        EXPECT_EQ(std::count_if(files.begin(), files.end(),
                                [&](const auto& f) { return std::filesystem::equivalent(f, font.file); }),
                  1);
        const std::vector<std::filesystem::path> only = {font.file};
        const std::vector<FallbackFont> found = fallback_fonts_from(only, han);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].characters, han);
        EXPECT_EQ(found[0].file, cjk);
    }
}

TEST(WindowsSystemFonts, EachCharacterComesFromTheFirstFontThatHasItAndNoFontGivesNothing) {
    ASSERT_TRUE(std::filesystem::exists(kCjkFont)) << kCjkFont;
    const std::filesystem::path missing = std::filesystem::temp_directory_path() / L"kova-no-such-font.ttf";
    const std::filesystem::path not_a_font = std::filesystem::temp_directory_path() / L"kova-not-a-font.ttf";
    std::ofstream(not_a_font, std::ios::binary) << std::string(256, 'Z');
    const std::vector<std::filesystem::path> files = {missing, not_a_font, kCjkFont, kCjkFont};
    // 李, 김 and an unassigned code point: the first two from the one real font.
    const std::vector<FallbackFont> found = fallback_fonts_from(files, std::vector<ImWchar>{0x674E, 0xAE40, 0x0378});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].characters, (std::vector<ImWchar>{0x674E, 0xAE40}));
    EXPECT_TRUE(fallback_fonts_from(files, {}).empty());
    std::filesystem::remove(not_a_font);
    // The whole lookup finds a font for a Han character among what the system lists.
    const std::vector<FallbackFont> system = system_fonts_for(std::vector<ImWchar>{0x674E});
    ASSERT_FALSE(system.empty());
    EXPECT_EQ(system[0].characters, std::vector<ImWchar>{0x674E});
}

}  // namespace
}  // namespace kova
