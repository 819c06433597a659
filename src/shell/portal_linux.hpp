// The desktop portal's Settings interface on the session bus (org.freedesktop.portal):
// the calls that read org.freedesktop.appearance color-scheme, and the value inside
// their replies and the SettingChanged signal.
#pragma once

#include <cstdint>
#include <optional>

struct DBusConnection;
struct DBusMessage;

namespace kova {

// Calls `method` (ReadOne or Read) with the appearance namespace and key; the reply, or
// nullptr after an error or the timeout. `unknown_method` tells that the portal lacks
// the method, so that another one may be worth asking.
DBusMessage* call_settings(DBusConnection* bus, const char* method, int timeout_ms, bool& unknown_method);

// The unsigned value inside a reply of Settings.ReadOne (a variant holding the value)
// or of the older Settings.Read (a variant holding a variant holding the value).
std::optional<std::uint32_t> color_scheme_from_reply(DBusMessage* reply);

// The appearance colour scheme announced by a portal's SettingChanged signal (namespace,
// key, variant value); nothing for any other message or setting.
std::optional<std::uint32_t> color_scheme_from_signal(DBusMessage* message);

}  // namespace kova
