/*
 * Stores one account key in the desktop's Secret Service as hex text, filed under the user's
 * numeric id, and finds it again. Keyring::open connects only when a session bus answers and a
 * program already owns the service's name, so looking for a keyring starts neither. The other
 * calls share the libsecret service that open obtained, and both lookup and storing go through the
 * same search, so a stored key counts as saved only once that search returns it. Unlocking is just
 * requested: the result shows in a later find_key. Plain copies of the key made here are wiped
 * after use.
 */
#include "platform/keyring_linux.hpp"

#include <libsecret/secret.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/crypto.hpp"

namespace kova::platform::keyring {

namespace {

constexpr char kServiceName[] = "org.freedesktop.secrets";
constexpr char kServicePath[] = "/org/freedesktop/secrets";
constexpr char kLabel[] = "KOVA account key";
// Two hex digits for each key byte, so a 32-byte key fills it exactly. Both decode and store_key
// index by this ratio.
constexpr std::size_t kHexSize = 64;

// The attribute list ends at the entry with a null name. Storing and searching must pass this same
// schema and the same "uid" attribute, or a stored item would no longer be found.
const SecretSchema* schema() {
    static const SecretSchema kSchema = {
        "org.kova.Kova.AccountKey",
        SECRET_SCHEMA_NONE,
        {{"uid", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &kSchema;
}

// Owners of GLib references, released on every path.
struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using Owned = std::unique_ptr<T, Unref>;

// SecretValue, GHashTable and GVariant are not GObjects, so each needs its own release call;
// g_object_unref must not be given them. unique_ptr skips its deleter for null, so a failed call's
// null result can be owned as it is.
struct ValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct TableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct VariantUnref {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using OwnedValue = std::unique_ptr<SecretValue, ValueUnref>;
using OwnedVariant = std::unique_ptr<GVariant, VariantUnref>;

// The GLib error's message as a failure, the error released.
std::unexpected<Error> glib_failure(std::string step, GError* error) {
    // Copied before the error is released, because the message belongs to the error.
    std::string message = error && error->message ? error->message : "unknown error";
    g_clear_error(&error);
    return fail(Error::of(std::move(message)).context(std::move(step)));
}

// The session bus, when its address is known and it answers. The program goes on when
// the bus goes away later (GLib's default for the session bus would end it).
Owned<GDBusConnection> session_bus() {
    // Checked first because GLib, left to find an address by itself, may try to launch a new bus.
    if (!bus_address_known()) return nullptr;
    GError* error = nullptr;
    Owned<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    g_clear_error(&error);
    if (bus) g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
    return bus;
}

// Whether a program owns the Secret Service's name now; one that would only be
// started on demand does not count, and is not started.
bool service_running(GDBusConnection* bus) {
    // A failed or timed-out call counts as "not running". The wait is bounded by kBusAnswerMs.
    GError* error = nullptr;
    OwnedVariant reply(g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", kServiceName), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kBusAnswerMs,
        nullptr, &error));
    g_clear_error(&error);
    if (!reply) return false;
    // Must be a gboolean, which is int-sized: g_variant_get writes that many bytes for "b", more
    // than a C++ bool holds.
    gboolean owned = FALSE;
    g_variant_get(reply.get(), "(b)", &owned);
    return owned;
}

std::string user_id_text() { return std::to_string(static_cast<unsigned long>(getuid())); }

// The user id goes in as decimal text, such as "1000". The closing nullptr ends the variable
// argument list; without it the call would read past its arguments.
std::unique_ptr<GHashTable, TableUnref> key_attributes() {
    std::string uid = user_id_text();
    return std::unique_ptr<GHashTable, TableUnref>(secret_attributes_build(schema(), "uid", uid.c_str(), nullptr));
}

// Gives 0 to 15, or -1 for any other character: 'c' gives 99 - 97 + 10 = 12. Callers must test for
// -1 before combining digits.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The key of an item's secret, or nothing when it is not 64 hex digits.
std::optional<AccountKey> decode(SecretValue* value) {
    gsize size = 0;
    const gchar* text = secret_value_get(value, &size);
    // The exact length is checked before any indexing, so the loop cannot read beyond the text.
    if (!text || size != kHexSize) return std::nullopt;
    AccountKey key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        int high = hex_digit(text[2 * i]);
        int low = hex_digit(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            // Bytes decoded before the bad digit are already part of a secret, so they are wiped
            // too.
            wipe_secret(key.data(), key.size());
            return std::nullopt;
        }
        // High digit first: "a7" gives 10 * 16 + 7 = 167.
        key[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return key;
}

// Owns both the list and a reference to each item in it; a null list is an empty result. It must
// not be copied, since both copies would release the same items.
struct ItemList {
    GList* items = nullptr;
    ~ItemList() { g_list_free_full(items, g_object_unref); }
};

// The object paths of the locked items of this account's key.
std::vector<std::string> locked_item_paths(SecretService* service) {
    // A failed search yields no paths, just as a search without locked items does; request_unlock
    // then falls back to the default collection.
    auto attributes = key_attributes();
    GError* error = nullptr;
    ItemList list{secret_service_search_sync(service, schema(), attributes.get(), SECRET_SEARCH_ALL, nullptr, &error)};
    g_clear_error(&error);
    std::vector<std::string> paths;
    for (GList* at = list.items; at; at = at->next) {
        auto* item = static_cast<SecretItem*>(at->data);
        if (secret_item_get_locked(item)) paths.emplace_back(g_dbus_proxy_get_object_path(G_DBUS_PROXY(item)));
    }
    return paths;
}

// Goes through all matches and returns the first that decodes, even if locked or damaged ones came
// before it. Without a usable key, a locked item outranks a damaged one, since the locked one may
// still hold the key.
Result<Lookup> find_key_in(SecretService* service) {
    auto attributes = key_attributes();
    GError* error = nullptr;
    ItemList list{secret_service_search_sync(service, schema(), attributes.get(),
                                             static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
                                             nullptr, &error)};
    if (error) return glib_failure("search the keyring", error);
    Lookup lookup;
    bool damaged = false;
    for (GList* at = list.items; at; at = at->next) {
        auto* item = static_cast<SecretItem*>(at->data);
        if (secret_item_get_locked(item)) {
            lookup.found = Lookup::Found::Locked;
            continue;
        }
        OwnedValue value(secret_item_get_secret(item));
        // An unlocked item whose secret was not loaded is passed over and does not count as
        // damaged.
        if (!value) continue;
        if (auto key = decode(value.get())) {
            lookup.found = Lookup::Found::Key;
            lookup.key = *key;
            wipe_secret(key->data(), key->size());
            return lookup;
        }
        damaged = true;
    }
    if (damaged && lookup.found == Lookup::Found::Absent) return fail("the keyring's KOVA account key is damaged");
    return lookup;
}

}  // namespace

bool bus_address_known() {
    // An empty address is treated as unset and falls through to the socket check. An "autolaunch:"
    // entry anywhere in the address is turned down, since using it could start a bus.
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) {
        return std::string_view(address).find("autolaunch:") == std::string_view::npos;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/') return false;
    struct stat facts {};
    // lstat does not follow links, so a symbolic link named "bus" does not pass as a socket.
    return lstat((std::string(runtime) + "/bus").c_str(), &facts) == 0 && S_ISSOCK(facts.st_mode);
}

struct Keyring::Service {
    Owned<SecretService> secrets;
};

// Defined after Service, because delete needs the complete type to release the libsecret
// reference.
void Keyring::Close::operator()(Service* service) const { delete service; }

std::optional<Keyring> Keyring::open() {
    Owned<GDBusConnection> bus = session_bus();
    // Must come before secret_service_get_sync, which could otherwise have the bus start the
    // service on demand.
    if (!bus || !service_running(bus.get())) return std::nullopt;
    GError* error = nullptr;
    Owned<SecretService> secrets(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error));
    g_clear_error(&error);
    if (!secrets) return std::nullopt;
    return Keyring(new Service{std::move(secrets)});
}

Result<Lookup> Keyring::find_key() const { return find_key_in(service_->secrets.get()); }

Result<Collection> Keyring::default_collection() const {
    GError* error = nullptr;
    Owned<SecretCollection> collection(secret_collection_for_alias_sync(
        service_->secrets.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error));
    if (error) return glib_failure("find the keyring's default collection", error);
    // No error and no collection means the default alias points to nothing, which is an answer and
    // not a failure.
    if (!collection) return Collection::Missing;
    return secret_collection_get_locked(collection.get()) ? Collection::Locked : Collection::Unlocked;
}

Result<void> Keyring::store_key(const AccountKey& key) const {
    SecretService* secrets = service_->secrets.get();

    static constexpr char kDigits[] = "0123456789abcdef";
    std::array<char, kHexSize> hex{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        // The reverse of decode: 167 is 0xa7, so 167 >> 4 = 10 gives 'a' and 167 & 15 = 7 gives
        // '7'.
        hex[2 * i] = kDigits[key[i] >> 4];
        hex[2 * i + 1] = kDigits[key[i] & 0x0f];
    }
    // libsecret copies the text into its own memory, which it wipes when it frees it.
    OwnedValue value(secret_value_new(hex.data(), static_cast<gssize>(hex.size()), "text/plain"));
    wipe_secret(hex.data(), hex.size());

    auto attributes = key_attributes();
    GError* error = nullptr;
    if (!secret_service_store_sync(secrets, schema(), attributes.get(), SECRET_COLLECTION_DEFAULT, kLabel, value.get(),
                                   nullptr, &error)) {
        return glib_failure("store the account key in the keyring", error);
    }

    // Success is reported only if the search now returns this very key. A locked or absent result
    // fails the comparison as well, and the copy read back is wiped before either outcome is
    // returned.
    auto back = find_key_in(secrets);
    if (!back) return fail(std::move(back.error()).context("read the account key back from the keyring"));
    bool same = back->found == Lookup::Found::Key && back->key == key;
    wipe_secret(back->key.data(), back->key.size());
    if (!same) return fail("the keyring gave back another account key than it was given");
    return {};
}

// Returns nothing, and bus errors end it quietly; callers learn the outcome by searching again.
void Keyring::request_unlock() const {
    SecretService* secrets = service_->secrets.get();
    std::vector<std::string> paths = locked_item_paths(secrets);
    // With no locked item to name, the default collection is asked for through its alias path.
    if (paths.empty()) paths.emplace_back(std::string(kServicePath) + "/aliases/default");

    GVariantBuilder objects;
    g_variant_builder_init(&objects, G_VARIANT_TYPE("ao"));
    for (const std::string& path : paths) g_variant_builder_add(&objects, "o", path.c_str());
    GDBusConnection* bus = g_dbus_proxy_get_connection(G_DBUS_PROXY(secrets));
    GError* error = nullptr;
    // Building the "(ao)" argument consumes the builder, so it needs no clearing afterwards.
    OwnedVariant reply(g_dbus_connection_call_sync(
        bus, kServiceName, kServicePath, "org.freedesktop.Secret.Service", "Unlock", g_variant_new("(ao)", &objects),
        G_VARIANT_TYPE("(aoo)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kBusAnswerMs, nullptr, &error));
    // Also resets the pointer to null, which GLib requires before the same variable is passed to
    // the Prompt call.
    g_clear_error(&error);
    if (!reply) return;
    const gchar* prompt = nullptr;
    OwnedVariant unlocked(g_variant_get_child_value(reply.get(), 0));
    // "&o" borrows the path from the reply, so prompt is valid only while reply lives.
    g_variant_get_child(reply.get(), 1, "&o", &prompt);
    // The path "/" is the service's way of saying that no prompt is needed.
    if (!prompt || std::string_view(prompt) == "/") return;
    // The prompt runs in the desktop; its answer arrives as a signal nobody waits for.
    // Whether it unlocked the keyring is seen by the next look.
    OwnedVariant shown(g_dbus_connection_call_sync(bus, kServiceName, prompt, "org.freedesktop.Secret.Prompt",
                                                   "Prompt", g_variant_new("(s)", ""), nullptr,
                                                   G_DBUS_CALL_FLAGS_NO_AUTO_START, kBusAnswerMs, nullptr, &error));
    g_clear_error(&error);
}

}  // namespace kova::platform::keyring
