// Operating-system services: clocks, the cryptographic random source, the per-user
// folders and per-account data protection. One implementation file per system.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/error.hpp"

namespace kova::platform {

using Instant = std::chrono::steady_clock::time_point;
using Bytes = std::vector<std::uint8_t>;

// Wall-clock time as Unix milliseconds; 0 for any time before 1970.
std::int64_t unix_now_ms();

// The monotonic clock that times the frame on screen.
Instant monotonic_now();

// Fills `out` from the system's cryptographic random source (getrandom(2) on Linux;
// BCryptGenRandom, else RtlGenRandom, on Windows). A failing source ends the program.
void fill_random(std::span<std::uint8_t> out);

// A random version-4 UUID in lowercase hyphenated form (36 characters).
std::string new_uuid_v4();

// The text of a version-4 UUID made from 16 random bytes: the version and variant bits
// are set, then the bytes are written as lowercase hex in the 8-4-4-4-12 groups.
std::string format_uuid_v4(std::array<std::uint8_t, 16> bytes);

// The per-user, non-roaming application-data folder, without the program's own folder
// name; nothing when none can be found. Linux: $XDG_DATA_HOME, else
// $HOME/.local/share, else the password database's home + /.local/share. Windows: the
// known folder LocalAppData.
std::optional<std::filesystem::path> local_data_folder();

// Where the window shell keeps its remembered state: $XDG_STATE_HOME/KOVA (default
// ~/.local/state/KOVA) on Linux, the known folder LocalAppData + KOVA\Shell on Windows.
// Never the data folder itself.
std::filesystem::path shell_state_folder();

// The program's own folders: `data_dir`, the account key's folder (Linux) and the
// shell's state folder. Nothing above them is the program's.
std::vector<std::filesystem::path> own_folders(const std::filesystem::path& data_dir);

// Per-account protection: only the same operating-system account can turn the
// result of protect_for_account back into its input. Errors read
// "Linux data protection failed: " or "Windows data protection failed: " + the reason.
Result<Bytes> protect_for_account(std::span<const std::uint8_t> plain);
Result<Bytes> unprotect_for_account(std::span<const std::uint8_t> blob);

// What keeps the account's protection from being used in this run, when it is
// something outside the program that the viewer can change.
enum class AccountProtectionHold {
    None,                // nothing: protect_for_account and unprotect_for_account may be tried
    KeyringLocked,       // the account key is, or is to be, in the desktop's keyring, which is locked
    KeyringUnreachable,  // the account key was moved into a keyring, and none answers
    KeyringLacksKey,     // the keyring answers but no longer holds the account key
};

// Whether getting the account's protection ready may wait on another program: on
// Linux when a session bus is known, where a keyring may answer (slowly, or locked);
// never on Windows. Asks nobody.
bool account_protection_may_wait();

// Gets the account's protection ready before the key file is read, and says what holds
// it back. Linux: moves an account key file into the desktop's keyring when one
// answers (stored, read back and compared, recorded, and only then the file is
// overwritten and removed); with `may_prompt`, a locked keyring is asked to show the
// desktop's unlock prompt, without waiting for the answer. Never makes an account key.
// Windows: nothing to do, never a hold.
AccountProtectionHold prepare_account_protection(bool may_prompt);

// The step named when the key file's protected key cannot be unwrapped:
// "unlock encryption key for this Linux account" (or "... Windows account").
extern const char kUnlockKeyStep[];

}  // namespace kova::platform
