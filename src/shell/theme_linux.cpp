// The desktop's light/dark preference on Linux: the desktop portal's color-scheme
// setting, asked once at start and followed through its SettingChanged signal.
#include "shell/theme.hpp"

#include <dbus/dbus.h>

#include "shell/portal_linux.hpp"

namespace kova {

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
