// The desktop portal on the session bus: the Settings calls and the colour-scheme
// values inside their replies and signals.
#include "shell/portal_linux.hpp"

#include <dbus/dbus.h>

#include <cstring>

namespace kova {

namespace {

constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kAppearanceNamespace = "org.freedesktop.appearance";
constexpr const char* kColorSchemeKey = "color-scheme";
constexpr int kMaxVariantDepth = 4;

// The unsigned value inside `iter`, through at most kMaxVariantDepth variants.
std::optional<std::uint32_t> unsigned_in_variants(DBusMessageIter iter) {
    for (int depth = 0; depth <= kMaxVariantDepth; ++depth) {
        int type = dbus_message_iter_get_arg_type(&iter);
        if (type == DBUS_TYPE_UINT32) {
            dbus_uint32_t value = 0;
            dbus_message_iter_get_basic(&iter, &value);
            return value;
        }
        if (type != DBUS_TYPE_VARIANT) return std::nullopt;
        DBusMessageIter inner;
        dbus_message_iter_recurse(&iter, &inner);
        iter = inner;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::uint32_t> color_scheme_from_reply(DBusMessage* reply) {
    if (!reply || dbus_message_get_type(reply) != DBUS_MESSAGE_TYPE_METHOD_RETURN) return std::nullopt;
    DBusMessageIter iter;
    if (!dbus_message_iter_init(reply, &iter)) return std::nullopt;
    return unsigned_in_variants(iter);
}

namespace {

// Whether `iter` holds the string `expected`, then moves past it.
bool next_string_is(DBusMessageIter& iter, const char* expected) {
    if (dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_STRING) return false;
    const char* value = nullptr;
    dbus_message_iter_get_basic(&iter, &value);
    return value && std::strcmp(value, expected) == 0 && dbus_message_iter_next(&iter);
}

}  // namespace

std::optional<std::uint32_t> color_scheme_from_signal(DBusMessage* message) {
    if (!message || !dbus_message_is_signal(message, kSettingsInterface, "SettingChanged")) return std::nullopt;
    DBusMessageIter iter;
    if (!dbus_message_iter_init(message, &iter)) return std::nullopt;
    if (!next_string_is(iter, kAppearanceNamespace) || !next_string_is(iter, kColorSchemeKey)) return std::nullopt;
    return unsigned_in_variants(iter);
}

// Calls `method` (ReadOne or Read) with the appearance namespace and key; the reply, or
// nullptr after an error or the timeout. `unknown_method` tells that the portal lacks
// the method, so that another one may be worth asking.
DBusMessage* call_settings(DBusConnection* bus, const char* method, int timeout_ms, bool& unknown_method) {
    unknown_method = false;
    DBusMessage* call = dbus_message_new_method_call(kPortalService, kPortalPath, kSettingsInterface, method);
    if (!call) return nullptr;
    const char* ns = kAppearanceNamespace;
    const char* key = kColorSchemeKey;
    DBusMessage* reply = nullptr;
    if (dbus_message_append_args(call, DBUS_TYPE_STRING, &ns, DBUS_TYPE_STRING, &key, DBUS_TYPE_INVALID)) {
        DBusError error;
        dbus_error_init(&error);
        reply = dbus_connection_send_with_reply_and_block(bus, call, timeout_ms, &error);
        unknown_method = dbus_error_has_name(&error, DBUS_ERROR_UNKNOWN_METHOD);
        dbus_error_free(&error);
    }
    dbus_message_unref(call);
    return reply;
}

}  // namespace kova
