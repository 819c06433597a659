// AES-256-GCM through Windows' CNG (BCrypt), which uses the processor's AES
// instructions where it has them. One call encrypts or decrypts a whole buffer, so a
// buffer is at most 4 GiB - 1 bytes long here; artefacts are a few kilobytes.

#include "platform/crypto.hpp"

#include <windows.h>
#include <bcrypt.h>

#include <limits>

namespace kova::platform {

namespace {

constexpr NTSTATUS kStatusAuthTagMismatch = static_cast<NTSTATUS>(0xC000A002L);

// NTSTATUS is signed and its failure codes have the top bit set, so 0xC000A002 is negative as a
// 32-bit value and counts as failed.
bool succeeded(NTSTATUS status) { return status >= 0; }

// An AES-256-GCM key made from `key`, with its algorithm provider; both released on
// scope exit. `ready` is false when the system refused either.
struct GcmKeyHandle {
    // Both handles start null, so the destructor releases just what the constructor got to before
    // an early return.
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_KEY_HANDLE key = nullptr;
    bool ready = false;

    explicit GcmKeyHandle(GcmKey secret) {
        if (!succeeded(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_AES_ALGORITHM, nullptr, 0))) return;
        auto* mode = reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_GCM));
        // The mode is set on the provider before the key is generated, because the key takes its
        // chaining mode from there. sizeof gives the length of the wide string in bytes,
        // terminator included.
        if (!succeeded(BCryptSetProperty(algorithm, BCRYPT_CHAINING_MODE, mode, sizeof(BCRYPT_CHAIN_MODE_GCM), 0))) return;
        auto* bytes = const_cast<PUCHAR>(secret.data());
        // With a null key object buffer of length 0, BCrypt allocates that memory itself and frees
        // it in BCryptDestroyKey.
        ready = succeeded(BCryptGenerateSymmetricKey(algorithm, &key, nullptr, 0, bytes, kGcmKeySize, 0));
    }
    // A copy would hold the same handles and release them a second time.
    GcmKeyHandle(const GcmKeyHandle&) = delete;
    GcmKeyHandle& operator=(const GcmKeyHandle&) = delete;
    ~GcmKeyHandle() {
        // The key goes before the provider it was made from.
        if (key) BCryptDestroyKey(key);
        if (algorithm) BCryptCloseAlgorithmProvider(algorithm, 0);
    }
};

// The nonce, associated data and tag of one call.
BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO mode_info(GcmNonce nonce, std::span<const std::uint8_t> associated,
                                                std::uint8_t* tag) {
    BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
    // The macro zeroes the struct and fills in its size and version, so it must come before the
    // fields below.
    BCRYPT_INIT_AUTH_MODE_INFO(info);
    info.pbNonce = const_cast<PUCHAR>(nonce.data());
    info.cbNonce = kGcmNonceSize;
    info.pbAuthData = associated.empty() ? nullptr : const_cast<PUCHAR>(associated.data());
    // The cast would cut off a larger size, so callers check fits() first.
    info.cbAuthData = static_cast<ULONG>(associated.size());
    // The struct holds pointers, not copies: BCryptEncrypt writes the tag through this one and
    // BCryptDecrypt reads it, so the buffers must outlive that call.
    info.pbTag = tag;
    info.cbTag = kGcmTagSize;
    return info;
}

// BCrypt takes a ULONG length; an empty buffer still gets a valid pointer.
bool fits(std::size_t size) { return size <= std::numeric_limits<ULONG>::max(); }
// `empty` belongs to the caller, because the returned pointer may refer to it after this function
// ends. It goes with a length of 0.
PUCHAR buffer_of(std::span<const std::uint8_t> data, std::uint8_t& empty) {
    return const_cast<PUCHAR>(data.empty() ? &empty : data.data());
}

}  // namespace

std::expected<void, GcmFailure> gcm_seal(GcmKey key, GcmNonce nonce, std::span<const std::uint8_t> associated,
                                         std::span<const std::uint8_t> plain, std::span<std::uint8_t> cipher_out,
                                         std::span<std::uint8_t, kGcmTagSize> tag_out) {
    GcmKeyHandle handle(key);
    if (!handle.ready) return std::unexpected(GcmFailure::Setup);
    // These checks come before the ULONG casts below: a size of exactly 4 GiB would become 0
    // there.
    if (plain.size() > kGcmMaxPlaintext || !fits(plain.size()) || !fits(associated.size()) ||
        cipher_out.size() != plain.size()) {
        return std::unexpected(GcmFailure::Cipher);
    }
    auto info = mode_info(nonce, associated, tag_out.data());
    std::uint8_t empty_in = 0, empty_out = 0;
    ULONG written = 0;
    // The nonce travels in `info`, so the separate IV arguments stay null and 0. The same call
    // writes the ciphertext and, through `info`, the tag.
    NTSTATUS status = BCryptEncrypt(handle.key, buffer_of(plain, empty_in), static_cast<ULONG>(plain.size()), &info,
                                    nullptr, 0, cipher_out.empty() ? &empty_out : cipher_out.data(),
                                    static_cast<ULONG>(cipher_out.size()), &written, 0);
    if (!succeeded(status) || written != plain.size()) return std::unexpected(GcmFailure::Cipher);
    return {};
}

std::expected<void, GcmFailure> gcm_open(GcmKey key, GcmNonce nonce, std::span<const std::uint8_t> associated,
                                         std::span<const std::uint8_t> cipher,
                                         std::span<const std::uint8_t, kGcmTagSize> tag,
                                         std::span<std::uint8_t> plain_out) {
    GcmKeyHandle handle(key);
    if (!handle.ready) return std::unexpected(GcmFailure::Setup);
    if (plain_out.size() != cipher.size() || !fits(cipher.size()) || !fits(associated.size())) {
        return std::unexpected(GcmFailure::Cipher);
    }
    // The const_cast is there because mode_info also serves sealing, where the tag is written;
    // decryption only reads it.
    auto info = mode_info(nonce, associated, const_cast<std::uint8_t*>(tag.data()));
    std::uint8_t empty_in = 0, empty_out = 0;
    ULONG written = 0;
    NTSTATUS status = BCryptDecrypt(handle.key, buffer_of(cipher, empty_in), static_cast<ULONG>(cipher.size()), &info,
                                    nullptr, 0, plain_out.empty() ? &empty_out : plain_out.data(),
                                    static_cast<ULONG>(plain_out.size()), &written, 0);
    // BCryptDecrypt checks the tag within this one call, so success means the plaintext is
    // verified. Otherwise the whole output is wiped, whatever the status.
    if (succeeded(status) && written == cipher.size()) return {};
    wipe_secret(plain_out.data(), plain_out.size());
    // Only a tag mismatch becomes Verify; other failures, a short `written` among them, become
    // Cipher.
    return std::unexpected(status == kStatusAuthTagMismatch ? GcmFailure::Verify : GcmFailure::Cipher);
}

void wipe_secret(void* data, std::size_t size) {
    // An empty span may have a null data pointer, which is skipped here. SecureZeroMemory is not
    // removed by the optimiser.
    if (data != nullptr) SecureZeroMemory(data, size);
}

}  // namespace kova::platform
