// The artefact key in kova.key (wrapped by per-account protection) and AES-256-GCM sealing.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "common/error.hpp"

namespace kova {

using Key = std::array<std::uint8_t, 32>;
using Bytes = std::vector<std::uint8_t>;

// Loads kova.key from `data_dir`, or makes and writes a new key when there is none.
// A symbolic link in its place is refused and left. Never puts key bytes into an
// error text.
Result<Key> load_or_create_key(const std::filesystem::path& data_dir);

// Writes "KOVA-DPAPI1" + the protected key through kova.tmp, fsync and a rename.
Result<void> write_key_file(const std::filesystem::path& key_path, const Key& key);

// Sealed layout: 12-byte nonce, ciphertext, 16-byte tag; no associated data.
struct ArtefactCipher {
    static Result<Bytes> seal(std::span<const std::uint8_t> key, std::span<const std::uint8_t> plaintext);
    static Result<Bytes> open(std::span<const std::uint8_t> key, std::span<const std::uint8_t> sealed);
};

}  // namespace kova
