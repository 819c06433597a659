// The desktop's light/dark preference on Windows: the DWORD AppsUseLightTheme under
// HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize (1 light, 0 dark),
// read once at start and again whenever the system signals a change of that key.
// In the desktop's colour-scheme terms a light setting is 2 and a dark one 1; a
// missing or unreadable value is no answer, which gives dark.
#include "shell/theme.hpp"

#include <windows.h>

namespace kova {

namespace {

constexpr const wchar_t* kPersonalizeKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr const wchar_t* kAppsUseLightTheme = L"AppsUseLightTheme";
constexpr std::uint32_t kPrefersDark = 1;
constexpr std::uint32_t kPrefersLight = 2;

std::optional<std::uint32_t> scheme_of(HKEY key, const wchar_t* subkey) {
    DWORD value = 0;
    DWORD size = sizeof value;
    if (RegGetValueW(key, subkey, kAppsUseLightTheme, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    if (value == 1) return kPrefersLight;
    if (value == 0) return kPrefersDark;
    return std::nullopt;
}

}  // namespace

std::optional<std::uint32_t> read_desktop_color_scheme(int) { return scheme_of(HKEY_CURRENT_USER, kPersonalizeKey); }

// The Personalize key and an event the system sets when a value in it changes.
struct ThemeWatcher::Subscription {
    HKEY key = nullptr;
    HANDLE changed = nullptr;
    std::optional<std::uint32_t> last;

    bool arm() {
        return RegNotifyChangeKeyValue(key, FALSE, REG_NOTIFY_CHANGE_LAST_SET, changed, TRUE) == ERROR_SUCCESS;
    }
};

void ThemeWatcher::End::operator()(Subscription* subscription) const {
    if (subscription->changed) CloseHandle(subscription->changed);
    if (subscription->key) RegCloseKey(subscription->key);
    delete subscription;
}

ThemeWatcher ThemeWatcher::start() {
    ThemeWatcher watcher;
    HKEY key = nullptr;
    // Created when missing, so that a value set later is still noticed.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kPersonalizeKey, 0, nullptr, 0, KEY_READ | KEY_NOTIFY, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
        return watcher;
    }
    watcher.subscription.reset(new Subscription{key, CreateEventW(nullptr, FALSE, FALSE, nullptr), std::nullopt});
    watcher.subscription->last = scheme_of(key, nullptr);
    if (!watcher.subscription->changed || !watcher.subscription->arm()) watcher.subscription.reset();
    return watcher;
}

std::optional<std::uint32_t> ThemeWatcher::changed_color_scheme() {
    if (!subscription || WaitForSingleObject(subscription->changed, 0) != WAIT_OBJECT_0) return std::nullopt;
    if (!subscription->arm()) {
        subscription.reset();
        return std::nullopt;
    }
    std::optional<std::uint32_t> now = scheme_of(subscription->key, nullptr);
    if (now == subscription->last) return std::nullopt;
    subscription->last = now;
    // A value that went away reads as dark, as at start.
    return now.value_or(kPrefersDark);
}

}  // namespace kova
