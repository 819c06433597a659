// The artefact key file and AES-256-GCM sealing of the learned artefacts.

#include "protect/protect.hpp"

#include <sys/stat.h>
#include <sys/types.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/files.hpp"
#include "platform/platform.hpp"

namespace kova {

using platform::make_private_folders;
using platform::read_private_file;
using platform::write_private_file;

namespace {

constexpr std::string_view kKeyMagic = "KOVA-DPAPI1";
constexpr std::size_t kKeySize = 32;
// A valid key file holds well under 100 bytes; the limit only stops a file that
// never ends (a link to /dev/zero) from filling the memory.
constexpr std::size_t kMaxKeyFile = 64 * 1024;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
// GCM encrypts at most 2^39 - 256 bits under one nonce.
constexpr std::uint64_t kMaxPlaintext = (std::uint64_t{1} << 36) - 32;
// EVP_*Update takes an int length; longer inputs go in pieces of this size.
constexpr std::size_t kChunk = std::size_t{1} << 30;

std::unexpected<Error> os_failure(std::string step, int errnum) { return fail(os_error(errnum).context(std::move(step))); }

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// A context set up for AES-256-GCM with `key`, or nothing when the key is not
// 32 bytes or the library refuses.
CipherContext gcm_context(std::span<const std::uint8_t> key, bool encrypt) {
    CipherContext ctx(nullptr, &EVP_CIPHER_CTX_free);
    if (key.size() != kKeySize) return ctx;
    ctx.reset(EVP_CIPHER_CTX_new());
    if (ctx && EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nullptr, encrypt ? 1 : 0) != 1) {
        ctx.reset();
    }
    return ctx;
}

// Runs `in` through the cipher into `out` (same length), in int-sized pieces.
bool cipher_update(EVP_CIPHER_CTX* ctx, std::uint8_t* out, std::span<const std::uint8_t> in) {
    for (std::size_t done = 0; done < in.size();) {
        std::size_t piece = std::min(kChunk, in.size() - done);
        int len = 0;
        if (EVP_CipherUpdate(ctx, out + done, &len, in.data() + done, static_cast<int>(piece)) != 1 ||
            static_cast<std::size_t>(len) != piece) {
            return false;
        }
        done += piece;
    }
    return true;
}

}  // namespace

Result<Key> load_or_create_key(const std::filesystem::path& data_dir) {
    const std::filesystem::path key_path = data_dir / "kova.key";

    struct stat info {};
    if (::stat(key_path.c_str(), &info) != 0) {
        // A new key is made only when the file or one of its folders is absent; any
        // other failure (no permission, I/O error) must not replace an existing key.
        if (errno != ENOENT && errno != ENOTDIR) return os_failure("read encryption key", errno);
        if (auto made = make_private_folders(data_dir); !made) {
            return fail(std::move(made.error()).context("create key directory"));
        }
        Key key{};
        platform::fill_random(key);
        if (auto written = write_key_file(key_path, key); !written) {
            OPENSSL_cleanse(key.data(), key.size());
            return fail(std::move(written.error()));
        }
        return key;
    }

    auto content = read_private_file(key_path, kMaxKeyFile);
    if (!content) return fail(std::move(content.error()).context("read encryption key"));
    struct WipeContent {
        Bytes& bytes;
        ~WipeContent() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
    } wipe_content{*content};

    Key key{};
    if (content->size() >= kKeyMagic.size() && std::memcmp(content->data(), kKeyMagic.data(), kKeyMagic.size()) == 0) {
        auto unwrapped = platform::unprotect_for_account(std::span(*content).subspan(kKeyMagic.size()));
        if (!unwrapped) {
            return fail(std::move(unwrapped.error()).context("unlock encryption key for this Linux account"));
        }
        WipeContent wipe_unwrapped{*unwrapped};
        if (unwrapped->size() != kKeySize) return fail("encryption key has invalid length");
        std::copy(unwrapped->begin(), unwrapped->end(), key.begin());
        return key;
    }
    if (content->size() == kKeySize) {
        // A key kept in the clear: protect it on disk at once.
        std::copy(content->begin(), content->end(), key.begin());
        if (auto written = write_key_file(key_path, key); !written) {
            OPENSSL_cleanse(key.data(), key.size());
            return fail(std::move(written.error()));
        }
        return key;
    }
    return fail("encryption key has invalid length");
}

Result<void> write_key_file(const std::filesystem::path& key_path, const Key& key) {
    auto protected_key = platform::protect_for_account(key);
    if (!protected_key) return fail(std::move(protected_key.error()));
    Bytes content(kKeyMagic.begin(), kKeyMagic.end());
    content.insert(content.end(), protected_key->begin(), protected_key->end());

    std::filesystem::path temp_path = key_path;
    temp_path.replace_extension("tmp");
    if (auto written = write_private_file(key_path, temp_path, content); !written) {
        return fail(std::move(written.error()).context("write encryption key"));
    }
    return {};
}

Result<Bytes> ArtefactCipher::seal(std::span<const std::uint8_t> key, std::span<const std::uint8_t> plaintext) {
    CipherContext ctx = gcm_context(key, /*encrypt=*/true);
    if (!ctx) return fail("failed to initialise AES-GCM");
    if (plaintext.size() > kMaxPlaintext) return fail("encrypt artefact");

    Bytes sealed(kNonceSize + plaintext.size() + kTagSize);
    std::uint8_t* nonce = sealed.data();
    std::uint8_t* cipher_text = sealed.data() + kNonceSize;
    std::uint8_t* tag = cipher_text + plaintext.size();
    platform::fill_random(std::span(nonce, kNonceSize));

    int len = 0;
    if (EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, nullptr, nonce, 1) != 1 ||
        !cipher_update(ctx.get(), cipher_text, plaintext) || EVP_CipherFinal_ex(ctx.get(), tag, &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag) != 1) {
        return fail("encrypt artefact");
    }
    return sealed;
}

Result<Bytes> ArtefactCipher::open(std::span<const std::uint8_t> key, std::span<const std::uint8_t> sealed) {
    if (sealed.size() < kNonceSize + 1) return fail("encrypted artefact is too short");
    CipherContext ctx = gcm_context(key, /*encrypt=*/false);
    if (!ctx) return fail("failed to initialise AES-GCM");

    std::span<const std::uint8_t> nonce = sealed.first(kNonceSize);
    std::span<const std::uint8_t> rest = sealed.subspan(kNonceSize);
    if (rest.size() < kTagSize) return fail("decrypt artefact");
    std::span<const std::uint8_t> cipher_text = rest.first(rest.size() - kTagSize);
    std::span<const std::uint8_t> tag = rest.last(kTagSize);

    Bytes plain(cipher_text.size());
    int len = 0;
    bool ok = EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, nullptr, nonce.data(), 0) == 1 &&
              cipher_update(ctx.get(), plain.data(), cipher_text) &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, const_cast<std::uint8_t*>(tag.data())) ==
                  1 &&
              EVP_CipherFinal_ex(ctx.get(), plain.data() + plain.size(), &len) == 1;
    if (!ok) {
        // A failed tag leaves unauthenticated plaintext behind: never hand it out.
        OPENSSL_cleanse(plain.data(), plain.size());
        return fail("decrypt artefact");
    }
    return plain;
}

}  // namespace kova
