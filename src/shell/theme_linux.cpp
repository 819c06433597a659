// The desktop's light/dark preference on Linux: the desktop portal's color-scheme
// setting, asked once at start and followed through its SettingChanged signal.
#include "shell/theme.hpp"

#include <dbus/dbus.h>

#include <cstring>
#include <utility>

#include "shell/portal_linux.hpp"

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

struct ThemeWatcher::Subscription {
    DBusConnection* bus = nullptr;
};

void ThemeWatcher::End::operator()(Subscription* subscription) const {
    dbus_connection_close(subscription->bus);
    dbus_connection_unref(subscription->bus);
    delete subscription;
}

ThemeWatcher ThemeWatcher::start() {
    ThemeWatcher watcher;
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* bus = dbus_bus_get_private(DBUS_BUS_SESSION, &error);
    dbus_error_free(&error);
    if (!bus) return watcher;
    dbus_connection_set_exit_on_disconnect(bus, FALSE);
    watcher.subscription.reset(new Subscription{bus});
    dbus_error_init(&error);
    dbus_bus_add_match(bus,
                       "type='signal',interface='org.freedesktop.portal.Settings',member='SettingChanged',"
                       "arg0='org.freedesktop.appearance',arg1='color-scheme'",
                       &error);
    if (dbus_error_is_set(&error)) watcher = ThemeWatcher{};  // closes the connection
    dbus_error_free(&error);
    return watcher;
}

std::optional<std::uint32_t> ThemeWatcher::changed_color_scheme() {
    if (!subscription) return std::nullopt;
    DBusConnection* bus = subscription->bus;
    std::optional<std::uint32_t> newest;
    // A zero timeout: read what has arrived, never wait.
    if (!dbus_connection_read_write(bus, 0)) return std::nullopt;
    while (DBusMessage* message = dbus_connection_pop_message(bus)) {
        if (auto scheme = color_scheme_from_signal(message)) newest = scheme;
        dbus_message_unref(message);
    }
    return newest;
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
