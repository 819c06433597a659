// AES-256-GCM through OpenSSL's EVP interface, which uses the processor's AES
// instructions where it has them.

#include "platform/crypto.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>

namespace kova::platform {

namespace {

// EVP_*Update takes an int length; longer inputs go in pieces of this size.
constexpr std::size_t kChunk = std::size_t{1} << 30;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// A context set up for AES-256-GCM with `key` and `nonce`, or nothing when the
// library refuses.
CipherContext gcm_context(GcmKey key, GcmNonce nonce, bool encrypt) {
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    // The null check lets a failed allocation skip the init and come back empty, just as a refused
    // init does through the reset; both callers turn an empty context into GcmFailure::Setup. No
    // nonce length is set, so OpenSSL takes GCM's default of 12 bytes from `nonce`.
    if (ctx && EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data(), encrypt ? 1 : 0) != 1) {
        ctx.reset();
    }
    return ctx;
}

// A null output pointer makes EVP_CipherUpdate take the bytes as associated data: covered by the
// tag, but not encrypted. GCM needs all of it before the first byte of the message, so this runs
// ahead of run_cipher. Empty input makes no call and succeeds.
bool add_associated(EVP_CIPHER_CTX* ctx, std::span<const std::uint8_t> associated) {
    for (std::size_t done = 0; done < associated.size();) {
        std::size_t piece = std::min(kChunk, associated.size() - done);
        int len = 0;
        if (EVP_CipherUpdate(ctx, nullptr, &len, associated.data() + done, static_cast<int>(piece)) != 1) return false;
        done += piece;
    }
    return true;
}

// Runs `in` through the cipher into `out` (same length), in int-sized pieces.
bool run_cipher(EVP_CIPHER_CTX* ctx, std::span<const std::uint8_t> in, std::uint8_t* out) {
    for (std::size_t done = 0; done < in.size();) {
        // An input of 2.5 GiB goes in three pieces: 1 GiB, 1 GiB and 0.5 GiB. Each fits the int
        // cast, whose limit is 2 GiB - 1.
        std::size_t piece = std::min(kChunk, in.size() - done);
        int len = 0;
        // GCM gives out as many bytes as it takes in, so `done` can serve as the offset into both
        // buffers; any other `len` is a failure.
        if (EVP_CipherUpdate(ctx, out + done, &len, in.data() + done, static_cast<int>(piece)) != 1 ||
            static_cast<std::size_t>(len) != piece) {
            return false;
        }
        done += piece;
    }
    return true;
}

}  // namespace

std::expected<void, GcmFailure> gcm_seal(GcmKey key, GcmNonce nonce, std::span<const std::uint8_t> associated,
                                         std::span<const std::uint8_t> plain, std::span<std::uint8_t> cipher_out,
                                         std::span<std::uint8_t, kGcmTagSize> tag_out) {
    CipherContext ctx = gcm_context(key, nonce, /*encrypt=*/true);
    if (!ctx) return std::unexpected(GcmFailure::Setup);
    // run_cipher writes plain.size() bytes without a bound of its own, so the sizes must match
    // before it starts.
    if (plain.size() > kGcmMaxPlaintext || cipher_out.size() != plain.size()) return std::unexpected(GcmFailure::Cipher);
    int len = 0;
    // The || chain fixes the order: associated data, message, final, tag. The tag exists only
    // after EVP_CipherFinal_ex, which writes no bytes of its own in GCM.
    if (!add_associated(ctx.get(), associated) || !run_cipher(ctx.get(), plain, cipher_out.data()) ||
        EVP_CipherFinal_ex(ctx.get(), tag_out.data(), &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kGcmTagSize, tag_out.data()) != 1) {
        return std::unexpected(GcmFailure::Cipher);
    }
    return {};
}

std::expected<void, GcmFailure> gcm_open(GcmKey key, GcmNonce nonce, std::span<const std::uint8_t> associated,
                                         std::span<const std::uint8_t> cipher,
                                         std::span<const std::uint8_t, kGcmTagSize> tag,
                                         std::span<std::uint8_t> plain_out) {
    CipherContext ctx = gcm_context(key, nonce, /*encrypt=*/false);
    if (!ctx) return std::unexpected(GcmFailure::Setup);
    if (plain_out.size() != cipher.size()) return std::unexpected(GcmFailure::Cipher);
    // The expected tag must be in the context before the final call below, which compares it. By
    // then plain_out already holds unverified plaintext, so each failure from here on wipes the
    // whole buffer.
    if (!add_associated(ctx.get(), associated) || !run_cipher(ctx.get(), cipher, plain_out.data()) ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kGcmTagSize, const_cast<std::uint8_t*>(tag.data())) != 1) {
        wipe_secret(plain_out.data(), plain_out.size());
        return std::unexpected(GcmFailure::Cipher);
    }
    int len = 0;
    // A mismatch says only that key, nonce, associated data, ciphertext and tag do not belong
    // together, not which of them is wrong.
    if (EVP_CipherFinal_ex(ctx.get(), plain_out.data() + plain_out.size(), &len) != 1) {
        wipe_secret(plain_out.data(), plain_out.size());
        return std::unexpected(GcmFailure::Verify);
    }
    return {};
}

// Unlike a plain memset, OPENSSL_cleanse is not optimised away when the buffer is never read
// again.
void wipe_secret(void* data, std::size_t size) { OPENSSL_cleanse(data, size); }

}  // namespace kova::platform
