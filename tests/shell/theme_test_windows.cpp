// Windows: the theme follows AppsUseLightTheme under the user's Personalize key.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>

#include "shell/theme.hpp"

namespace kova {
namespace {

constexpr const wchar_t* kPersonalize = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr const wchar_t* kValue = L"AppsUseLightTheme";

// Sets or removes the value for one test and puts back what was there before.
struct ThemeSetting {
    // Empty if there was no readable DWORD, in which case the destructor removes the value.
    std::optional<DWORD> saved;

    ThemeSetting() {
        DWORD value = 0, size = sizeof value;
        // The flag accepts a DWORD only, so a value of another type counts as not there.
        if (RegGetValueW(HKEY_CURRENT_USER, kPersonalize, kValue, RRF_RT_REG_DWORD, nullptr, &value, &size) ==
            ERROR_SUCCESS) {
            saved = value;
        }
    }
    // Runs even when an ASSERT ends the test early, so the user's own setting comes back.
    ~ThemeSetting() {
        if (saved) set(*saved);
        else remove();
    }
    void set(DWORD value) {
        // A failed ASSERT leaves only this function, not the test that called it.
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kPersonalize, kValue, REG_DWORD, &value, sizeof value), ERROR_SUCCESS);
    }
    void set_text(const wchar_t* text) {
        // The size counts the closing zero: "1" takes (1 + 1) * 2 = 4 bytes, as many as a DWORD,
        // so only the type tells the two apart.
        const DWORD bytes = static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t));
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kPersonalize, kValue, REG_SZ, text, bytes), ERROR_SUCCESS);
    }
    // The result is not checked, so removing a value that is already gone does no harm.
    void remove() { RegDeleteKeyValueW(HKEY_CURRENT_USER, kPersonalize, kValue); }
};

TEST(WindowsTheme, OneIsLightZeroIsDarkAndAnythingElseIsDark) {
    ThemeSetting setting;
    setting.set(1);
    EXPECT_EQ(theme_for_color_scheme(read_desktop_color_scheme()), Theme::Light);
    setting.set(0);
    EXPECT_EQ(theme_for_color_scheme(read_desktop_color_scheme()), Theme::Dark);
    setting.set(7);
    EXPECT_EQ(theme_for_color_scheme(read_desktop_color_scheme()), Theme::Dark);
    setting.set_text(L"1");  // not a DWORD: unreadable
    EXPECT_EQ(read_desktop_color_scheme(), std::nullopt);
    setting.remove();
    // A removed value and one of the wrong type read the same: nullopt, which then maps to dark.
    EXPECT_EQ(read_desktop_color_scheme(), std::nullopt);
    EXPECT_EQ(theme_for_color_scheme(read_desktop_color_scheme()), Theme::Dark);
}

// Polls for about two seconds; nullopt means that no change was reported in that time.
std::optional<std::uint32_t> next_change(ThemeWatcher& watcher) {
    for (int i = 0; i < 200; ++i) {
        if (auto scheme = watcher.changed_color_scheme()) return scheme;
        Sleep(10);
    }
    return std::nullopt;
}

TEST(WindowsTheme, TheWatcherReportsAChangeWhileRunning) {
    ThemeSetting setting;
    // Set before the watcher starts, so that the later 1 is a real change and the 0 is not
    // reported.
    setting.set(0);
    ThemeWatcher watcher = ThemeWatcher::start();
    ASSERT_NE(watcher.subscription, nullptr);
    EXPECT_EQ(watcher.changed_color_scheme(), std::nullopt) << "nothing changed yet";
    setting.set(1);
    auto light = next_change(watcher);
    ASSERT_TRUE(light.has_value());
    EXPECT_EQ(theme_for_color_scheme(light), Theme::Light);
    setting.remove();
    auto gone = next_change(watcher);
    // A removal has to arrive as a number that maps to dark, since nullopt from the watcher means
    // no change. A direct read gives nullopt for the same state.
    ASSERT_TRUE(gone.has_value());
    EXPECT_EQ(theme_for_color_scheme(gone), Theme::Dark);
}

}  // namespace
}  // namespace kova
