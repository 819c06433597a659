// AES-256-GCM with a 12-byte nonce and a 16-byte tag, and wiping of secrets in
// memory. One implementation file per system; every seal in the program goes through
// these two operations, whatever layout its caller wraps around the ciphertext.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

namespace kova::platform {

inline constexpr std::size_t kGcmKeySize = 32;
inline constexpr std::size_t kGcmNonceSize = 12;
inline constexpr std::size_t kGcmTagSize = 16;
// GCM encrypts at most 2^39 - 256 bits under one nonce.
inline constexpr std::uint64_t kGcmMaxPlaintext = (std::uint64_t{1} << 36) - 32;

using GcmKey = std::span<const std::uint8_t, kGcmKeySize>;
using GcmNonce = std::span<const std::uint8_t, kGcmNonceSize>;

// Why a seal or an open failed; callers turn it into their own report.
enum class GcmFailure {
    Setup,   // the cipher could not be set up with the key
    Cipher,  // the cipher refused the data (for example longer than GCM allows)
    Verify,  // the tag does not match: wrong key, wrong associated data or damaged data
};

// Encrypts `plain` into `cipher_out` (same length) and writes the tag.
std::expected<void, GcmFailure> gcm_seal(GcmKey key, GcmNonce nonce, std::span<const std::uint8_t> associated,
                                         std::span<const std::uint8_t> plain, std::span<std::uint8_t> cipher_out,
                                         std::span<std::uint8_t, kGcmTagSize> tag_out);

// Decrypts `cipher` into `plain_out` (same length) and checks the tag. On any
// failure `plain_out` is wiped, so unauthenticated text never leaves.
std::expected<void, GcmFailure> gcm_open(GcmKey key, GcmNonce nonce, std::span<const std::uint8_t> associated,
                                         std::span<const std::uint8_t> cipher,
                                         std::span<const std::uint8_t, kGcmTagSize> tag,
                                         std::span<std::uint8_t> plain_out);

// Overwrites a secret in a way the compiler may not remove.
void wipe_secret(void* data, std::size_t size);

// Wipes a buffer of secrets when it goes out of scope, on every path.
template <class Buffer>
struct WipeOnExit {
    Buffer& buffer;
    ~WipeOnExit() { wipe_secret(buffer.data(), buffer.size()); }
};

}  // namespace kova::platform
