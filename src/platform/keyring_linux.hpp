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

#include "common/error.hpp"

namespace kova::platform::keyring {

using AccountKey = std::array<std::uint8_t, 32>;

// The longest time one question to the bus about the service may take.
inline constexpr int kBusAnswerMs = 250;

// Whether a running Secret Service answers on a known session bus.
bool available();

// What the keyring holds for this account.
struct Lookup {
    enum class Found { Key, Locked, Absent } found = Found::Absent;
    AccountKey key{};
};
// Searches every collection, without unlocking anything. An item that does not hold
// 64 hex digits is an error.
Result<Lookup> find_key();

// Whether the default collection, where a new key goes, can take one now.
enum class Collection { Unlocked, Locked, Missing };
Result<Collection> default_collection();

// Stores `key` in the default collection (replacing the item of the same attributes),
// reads it back and compares it. Callers check default_collection() first: storing in
// a locked collection would wait for the viewer to unlock it.
Result<void> store_key(const AccountKey& key);

// Asks the service to unlock what holds the account key (the locked item, else the
// default collection), so that the desktop shows its own unlock prompt. Does not wait
// for the viewer's answer; failures are ignored, since the caller looks again later.
void request_unlock();

}  // namespace kova::platform::keyring
