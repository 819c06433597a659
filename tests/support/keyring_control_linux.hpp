// What a viewer does to the desktop's keyring, for tests on a private GNOME Keyring
// (tests/keyring/with_keyring.sh): lock the login collection, unlock it with its
// password (no prompt), read, write or delete KOVA's item, or drop the bus.
#pragma once

#include <libsecret/secret.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace kova::test::keyring {

inline constexpr char kLoginCollection[] = "/org/freedesktop/secrets/collection/login";

inline const SecretSchema* kova_schema() {
    static const SecretSchema kSchema = {
        "org.kova.Kova.AccountKey",
        SECRET_SCHEMA_NONE,
        {{"uid", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &kSchema;
}

inline std::string uid_text() { return std::to_string(static_cast<unsigned long>(getuid())); }

// Whether the test runs where a private keyring was started for it.
inline bool present() { return std::getenv("KOVA_TEST_KEYRING_PASSWORD") != nullptr; }

inline GDBusConnection* bus() {
    GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (connection) g_dbus_connection_set_exit_on_close(connection, FALSE);
    return connection;
}

// The item's secret as the keyring gives it, or nothing.
inline std::optional<std::string> lookup() {
    std::string uid = uid_text();
    gchar* secret = secret_password_lookup_sync(kova_schema(), nullptr, nullptr, "uid", uid.c_str(), nullptr);
    if (!secret) return std::nullopt;
    std::string text(secret);
    secret_password_free(secret);
    return text;
}

inline bool store(const std::string& secret) {
    std::string uid = uid_text();
    return secret_password_store_sync(kova_schema(), SECRET_COLLECTION_DEFAULT, "KOVA account key", secret.c_str(),
                                      nullptr, nullptr, "uid", uid.c_str(), nullptr);
}

inline void clear() {
    std::string uid = uid_text();
    (void)secret_password_clear_sync(kova_schema(), nullptr, nullptr, "uid", uid.c_str(), nullptr);
}

// The item's label, or nothing when there is no item.
inline std::optional<std::string> label() {
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
    if (!service) return std::nullopt;
    std::string uid = uid_text();
    GHashTable* attributes = secret_attributes_build(kova_schema(), "uid", uid.c_str(), nullptr);
    GList* items = secret_service_search_sync(service, kova_schema(), attributes, SECRET_SEARCH_ALL, nullptr, nullptr);
    g_hash_table_unref(attributes);
    std::optional<std::string> found;
    if (items) {
        gchar* text = secret_item_get_label(SECRET_ITEM(items->data));
        if (text) found = text;
        g_free(text);
    }
    g_list_free_full(items, g_object_unref);
    g_object_unref(service);
    return found;
}

inline bool lock() {
    GDBusConnection* connection = bus();
    if (!connection) return false;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "Lock",
        g_variant_new_parsed("([%o],)", kLoginCollection), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    g_clear_error(&error);
    g_object_unref(connection);
    if (!reply) return false;
    g_variant_unref(reply);
    return true;
}

// Unlocks the login collection with `password` through GNOME Keyring's own call for
// it, on a plain session of this connection: no prompt.
inline bool unlock(const std::string& password) {
    GDBusConnection* connection = bus();
    if (!connection) return false;
    GError* error = nullptr;
    GVariant* opened = g_dbus_connection_call_sync(
        connection, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
        "OpenSession", g_variant_new("(sv)", "plain", g_variant_new_string("")), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
        nullptr, &error);
    bool done = false;
    if (opened) {
        const gchar* session = nullptr;
        g_variant_get_child(opened, 1, "&o", &session);
        GVariant* secret = g_variant_new(
            "(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password.data(), password.size(), 1), "text/plain");
        GVariant* reply = g_dbus_connection_call_sync(
            connection, "org.freedesktop.secrets", "/org/freedesktop/secrets",
            "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
            g_variant_new("(o@(oayays))", kLoginCollection, secret), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
            &error);
        done = reply != nullptr;
        if (reply) g_variant_unref(reply);
        g_variant_unref(opened);
    }
    g_clear_error(&error);
    g_object_unref(connection);
    return done;
}

inline bool unlock() { return unlock(std::getenv("KOVA_TEST_KEYRING_PASSWORD")); }

}  // namespace kova::test::keyring
