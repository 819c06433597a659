#include "shell/theme.hpp"

#include <dbus/dbus.h>

namespace kova {

namespace {

constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kAppearanceNamespace = "org.freedesktop.appearance";
constexpr const char* kColorSchemeKey = "color-scheme";
constexpr int kMaxVariantDepth = 4;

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

}  // namespace

Theme theme_for_color_scheme(std::optional<std::uint32_t> color_scheme) {
    if (color_scheme == 0u || color_scheme == 2u) return Theme::Light;
    return Theme::Dark;
}

std::optional<std::uint32_t> color_scheme_from_reply(DBusMessage* reply) {
    if (!reply || dbus_message_get_type(reply) != DBUS_MESSAGE_TYPE_METHOD_RETURN) return std::nullopt;
    DBusMessageIter iter;
    if (!dbus_message_iter_init(reply, &iter)) return std::nullopt;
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

std::optional<std::uint32_t> read_desktop_color_scheme(int timeout_ms) {
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* bus = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    dbus_error_free(&error);
    if (!bus) return std::nullopt;
    // A private connection that goes away must not end the program.
    dbus_connection_set_exit_on_disconnect(bus, FALSE);

    std::optional<std::uint32_t> scheme;
    // ReadOne answers with the value itself; portals older than it only have Read.
    bool unknown_method = false;
    DBusMessage* reply = call_settings(bus, "ReadOne", timeout_ms, unknown_method);
    if (!reply && unknown_method) reply = call_settings(bus, "Read", timeout_ms, unknown_method);
    if (reply) {
        scheme = color_scheme_from_reply(reply);
        dbus_message_unref(reply);
    }
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    return scheme;
}

}  // namespace kova
