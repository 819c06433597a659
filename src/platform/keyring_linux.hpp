// The desktop's keyring: the Secret Service on the session bus (GNOME Keyring,
// KWallet, KeePassXC), reached through libsecret. It holds the account key as one
// item of KOVA's own schema "org.kova.Kova.AccountKey" with the attribute "uid" (the
// user id in decimal), labelled "KOVA account key"; the secret is the key as 64
// lowercase hex digits.
//
// Nothing here starts a program: a session bus is used only when its address is
// known ($DBUS_SESSION_BUS_ADDRESS or $XDG_RUNTIME_DIR/bus), never launched, and the
// Secret Service only when a program already owns its name, never activated. No call
// here waits for the viewer; the one that asks for the unlock prompt does not wait for
// its answer.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "common/error.hpp"

namespace kova::platform::keyring {

using AccountKey = std::array<std::uint8_t, 32>;

// The longest time one question to the bus about the service may take.
inline constexpr int kBusAnswerMs = 250;

// Whether the session bus's address is known without launching a bus: the variable
// that names it, or the bus socket in the runtime folder (as a systemd user session
// makes it). An address that asks GLib to launch a bus does not count. Asks nobody.
bool bus_address_known();

// What the keyring holds for this account.
struct Lookup {
    enum class Found { Key, Locked, Absent } found = Found::Absent;
    AccountKey key{};
};

// Whether the default collection, where a new key goes, can take one now.
enum class Collection { Unlocked, Locked, Missing };

// The running Secret Service of the session bus, open for the questions of one step.
class Keyring {
public:
    struct Service;  // libsecret's service, with its encrypted session for the secrets
    struct Close {
        void operator()(Service* service) const;
    };

    // The service, when a bus address is known, the bus answers and a program owns
    // the service's name; nothing otherwise (and nothing is started).
    static std::optional<Keyring> open();

    // Searches every collection, without unlocking anything. An item that does not
    // hold 64 hex digits is an error.
    Result<Lookup> find_key() const;
    Result<Collection> default_collection() const;
    // Stores `key` in the default collection (replacing the item of the same
    // attributes), reads it back and compares it. Callers check default_collection()
    // first: storing in a locked collection would wait for the viewer to unlock it.
    Result<void> store_key(const AccountKey& key) const;
    // Asks the service to unlock what holds the account key (the locked item, else the
    // default collection), so that the desktop shows its own unlock prompt. Does not
    // wait for the viewer's answer; failures are ignored, since the caller looks again
    // later.
    void request_unlock() const;

private:
    explicit Keyring(Service* service) : service_(service) {}
    std::unique_ptr<Service, Close> service_;
};

}  // namespace kova::platform::keyring
