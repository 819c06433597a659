// The desktop portal's Settings interface on the session bus (org.freedesktop.portal):
// the value inside the replies of its color-scheme calls and its SettingChanged signal.
#pragma once

#include <cstdint>
#include <optional>

struct DBusMessage;

namespace kova {

// The unsigned value inside a reply of Settings.ReadOne (a variant holding the value)
// or of the older Settings.Read (a variant holding a variant holding the value).
std::optional<std::uint32_t> color_scheme_from_reply(DBusMessage* reply);

// The appearance colour scheme announced by a portal's SettingChanged signal (namespace,
// key, variant value); nothing for any other message or setting.
std::optional<std::uint32_t> color_scheme_from_signal(DBusMessage* message);

}  // namespace kova
