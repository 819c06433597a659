// A stand-in for the desktop portal's Settings interface on a message bus: it owns
// org.freedesktop.portal.Desktop and answers the colour-scheme query as it is told.
#pragma once

#include <dbus/dbus.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kova {

// Plays the portal for one test: start() claims the name and launches a thread, serve() pulls
// messages off the connection, and answer() records each Settings read and replies as `kind`
// dictates. The test sets `kind` and `value` before start(), because the serving thread reads them
// without the lock. It then looks at the recorded calls through seen(), may send a change with
// announce(), and ends with finish().
enum class PortalKind {
    ReadOne,  // a current portal: ReadOne answers v(u)
    ReadOnly, // an older portal: ReadOne is unknown, Read answers v(v(u))
    Silent,   // takes the calls and never answers
};

struct SeenCall {
    std::string method, name_space, key;
};

// Owns org.freedesktop.portal.Desktop on the bus and serves Settings calls on its
// own thread.
struct FakePortal {
    PortalKind kind = PortalKind::ReadOne;
    dbus_uint32_t value = 0;
    DBusConnection* connection = nullptr;
    std::atomic<bool> stop{false};
    std::thread thread;
    // Guards `calls` alone, which the serving thread appends to while the test reads.
    std::mutex mutex;
    std::vector<SeenCall> calls;

    // On false no thread runs, but `connection` may still be open; finish() releases it in that
    // case too.
    bool start(const std::string& address) {
        DBusError error;
        dbus_error_init(&error);
        // A private connection may be closed by its owner, as finish() does; libdbus forbids that
        // for a shared one.
        connection = dbus_connection_open_private(address.c_str(), &error);
        if (!connection || !dbus_bus_register(connection, &error)) {
            dbus_error_free(&error);
            return false;
        }
        // Registering on a bus makes libdbus exit the process on disconnect, which would take the
        // test down with the bus.
        dbus_connection_set_exit_on_disconnect(connection, FALSE);
        // Without queueing, a name that is already taken gives a different reply at once, so
        // start() fails instead of waiting for ownership.
        int owned = dbus_bus_request_name(connection, "org.freedesktop.portal.Desktop", DBUS_NAME_FLAG_DO_NOT_QUEUE, &error);
        dbus_error_free(&error);
        if (owned != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) return false;
        thread = std::thread([this] { serve(); });
        return true;
    }

    void serve() {
        // Waits at most 20 ms for traffic, so a raised `stop` is soon noticed; a lost connection
        // also ends the loop.
        while (!stop && dbus_connection_read_write(connection, 20)) {
            // One read can bring in several messages, so the queue is emptied before waiting
            // again.
            while (DBusMessage* message = dbus_connection_pop_message(connection)) {
                if (dbus_message_is_method_call(message, "org.freedesktop.portal.Settings", "ReadOne") ||
                    dbus_message_is_method_call(message, "org.freedesktop.portal.Settings", "Read")) {
                    answer(message);
                }
                dbus_message_unref(message);
            }
        }
    }

    void answer(DBusMessage* call) {
        // These point into the message once read, and stay empty if the arguments cannot be read
        // as strings.
        const char* ns = "";
        const char* key = "";
        dbus_message_get_args(call, nullptr, DBUS_TYPE_STRING, &ns, DBUS_TYPE_STRING, &key, DBUS_TYPE_INVALID);
        std::string method = dbus_message_get_member(call);
        {
            std::lock_guard lock(mutex);
            calls.push_back({method, ns, key});
        }
        // The call is already recorded, so a test can see that it arrived although no reply
        // follows.
        if (kind == PortalKind::Silent) return;
        DBusMessage* reply = nullptr;
        if (method == "ReadOne" && kind == PortalKind::ReadOnly) {
            reply = dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_METHOD, "No such method");
        } else {
            reply = dbus_message_new_method_return(call);
            DBusMessageIter iter, outer, inner;
            dbus_message_iter_init_append(reply, &iter);
            // With `value` 1, Read wraps the number in two variants and ReadOne in one. Inner
            // containers close before outer ones.
            if (method == "Read") {
                dbus_message_iter_open_container(&iter, DBUS_TYPE_VARIANT, "v", &outer);
                dbus_message_iter_open_container(&outer, DBUS_TYPE_VARIANT, "u", &inner);
                dbus_message_iter_append_basic(&inner, DBUS_TYPE_UINT32, &value);
                dbus_message_iter_close_container(&outer, &inner);
                dbus_message_iter_close_container(&iter, &outer);
            } else {
                dbus_message_iter_open_container(&iter, DBUS_TYPE_VARIANT, "u", &inner);
                dbus_message_iter_append_basic(&inner, DBUS_TYPE_UINT32, &value);
                dbus_message_iter_close_container(&iter, &inner);
            }
        }
        dbus_connection_send(connection, reply, nullptr);
        // Sending only queues the message; flushing writes it out now.
        dbus_connection_flush(connection);
        dbus_message_unref(reply);
    }

    void finish() {
        stop = true;
        // The thread uses the connection, so it must end before the connection is closed.
        if (thread.joinable()) thread.join();
        if (connection) {
            dbus_connection_close(connection);
            dbus_connection_unref(connection);
            connection = nullptr;
        }
    }

    // Announces a changed setting to every listener, as the portal does.
    void announce(const char* name_space, const char* key, dbus_uint32_t new_value) {
        // Carries `new_value` only: the `value` field is untouched, so later reads still answer
        // the old number.
        DBusMessage* signal =
            dbus_message_new_signal("/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings", "SettingChanged");
        DBusMessageIter iter, variant;
        dbus_message_iter_init_append(signal, &iter);
        dbus_message_iter_append_basic(&iter, DBUS_TYPE_STRING, &name_space);
        dbus_message_iter_append_basic(&iter, DBUS_TYPE_STRING, &key);
        dbus_message_iter_open_container(&iter, DBUS_TYPE_VARIANT, "u", &variant);
        dbus_message_iter_append_basic(&variant, DBUS_TYPE_UINT32, &new_value);
        dbus_message_iter_close_container(&iter, &variant);
        dbus_connection_send(connection, signal, nullptr);
        dbus_connection_flush(connection);
        dbus_message_unref(signal);
    }

    // Returns a copy, so the caller can walk it while more calls arrive.
    std::vector<SeenCall> seen() {
        std::lock_guard lock(mutex);
        return calls;
    }
};

}  // namespace kova
