// Operating-system services: clocks, the cryptographic random source, the per-user
// folders and per-account data protection. One implementation file per system.
#pragma once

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

// Fills `out` from getrandom(2). A failing random source ends the program.
void fill_random(std::span<std::uint8_t> out);

// A random version-4 UUID in lowercase hyphenated form (36 characters).
std::string new_uuid_v4();

// The per-user, non-roaming application-data folder ($XDG_DATA_HOME, else
// $HOME/.local/share, else the password database's home + /.local/share),
// without the program's own folder name; nothing when none can be found.
std::optional<std::filesystem::path> local_data_folder();

// Where the window shell keeps its remembered state: $XDG_STATE_HOME/KOVA
// (default ~/.local/state/KOVA). Never the data folder.
std::filesystem::path shell_state_folder();

// Per-account protection: only the same operating-system account can turn the
// result of protect_for_account back into its input. Errors read
// "Linux data protection failed: " + the reason.
Result<Bytes> protect_for_account(std::span<const std::uint8_t> plain);
Result<Bytes> unprotect_for_account(std::span<const std::uint8_t> blob);

}  // namespace kova::platform
