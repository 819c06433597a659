// The desktop's light/dark preference, read through the desktop portal on the session
// bus. The window follows it; dark is the answer whenever the desktop does not give one.
#pragma once

#include <cstdint>
#include <optional>

struct DBusConnection;
struct DBusMessage;

namespace kova {

enum class Theme { Dark, Light };

// The portal's "color-scheme" value: 1 prefers dark, 0 (no preference, which some
// desktops report for their light theme) and 2 prefer light. No value, or any other
// value, gives dark.
Theme theme_for_color_scheme(std::optional<std::uint32_t> color_scheme);

// The unsigned value inside a reply of Settings.ReadOne (a variant holding the value)
// or of the older Settings.Read (a variant holding a variant holding the value).
std::optional<std::uint32_t> color_scheme_from_reply(DBusMessage* reply);

// Asks org.freedesktop.portal.Settings for org.freedesktop.appearance color-scheme,
// waiting at most `timeout_ms` per call; nothing when there is no bus, no portal or no
// such setting.
std::optional<std::uint32_t> read_desktop_color_scheme(int timeout_ms = 200);

// The appearance colour scheme announced by a portal's SettingChanged signal (namespace,
// key, variant value); nothing for any other message or setting.
std::optional<std::uint32_t> color_scheme_from_signal(DBusMessage* message);

// Follows the desktop's light/dark setting while the window is open: a private bus
// connection subscribed to the portal's SettingChanged signal, read without blocking
// once per update. Without a bus it simply never reports a change.
struct ThemeWatcher {
    DBusConnection* bus = nullptr;

    static ThemeWatcher start();

    ThemeWatcher() = default;
    ThemeWatcher(ThemeWatcher&& other) noexcept;
    ThemeWatcher& operator=(ThemeWatcher&& other) noexcept;
    ThemeWatcher(const ThemeWatcher&) = delete;
    ThemeWatcher& operator=(const ThemeWatcher&) = delete;
    ~ThemeWatcher();

    // The newest colour scheme announced since the last call, if any.
    std::optional<std::uint32_t> changed_color_scheme();
};

}  // namespace kova
