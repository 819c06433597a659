// The desktop's light/dark preference, read through the desktop portal on the session
// bus. The window follows it; dark is the answer whenever the desktop does not give one.
#pragma once

#include <cstdint>
#include <optional>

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

}  // namespace kova
