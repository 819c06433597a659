// The artefact key file and AES-256-GCM sealing of the learned artefacts.

#include "protect/protect.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/crypto.hpp"
#include "platform/files.hpp"
#include "platform/platform.hpp"

namespace kova {

namespace {

constexpr std::string_view kKeyMagic = "KOVA-DPAPI1";
constexpr std::size_t kKeySize = 32;
// A valid key file holds well under 100 bytes; the limit only stops a file that
// never ends (a link to /dev/zero) from filling the memory.
constexpr std::size_t kMaxKeyFile = 64 * 1024;
constexpr std::size_t kNonceSize = platform::kGcmNonceSize;
constexpr std::size_t kTagSize = platform::kGcmTagSize;

}  // namespace

Result<Key> load_or_create_key(const std::filesystem::path& data_dir) {
    const std::filesystem::path key_path = data_dir / "kova.key";

    // A link in the key file's place is not followed, to a key or anything else, and
    // is not replaced: it is refused as what it is not, a regular file.
    if (platform::is_symbolic_link(key_path)) return fail(Error::of("not a regular file").context("read encryption key"));

    // A new key is made only when the file or one of its folders is absent; any other
    // failure (no permission, I/O error) must not replace an existing key.
    auto opened = platform::open_to_read(key_path, /*missing_folder_counts=*/true, platform::Links::Refuse);
    if (!opened) return fail(std::move(opened.error()).context("read encryption key"));
    if (!*opened) {
        if (auto made = platform::make_private_folders(data_dir); !made) {
            return fail(std::move(made.error()).context("create key directory"));
        }
        Key key{};
        platform::fill_random(key);
        if (auto written = write_key_file(key_path, key); !written) {
            platform::wipe_secret(key.data(), key.size());
            return fail(std::move(written.error()));
        }
        return key;
    }

    auto content = platform::read_regular(**opened, kMaxKeyFile, platform::Privacy::MakePrivate);
    // Closed before anything may replace it: Windows does not rename over an open file.
    opened->reset();
    if (!content) return fail(std::move(content.error()).context("read encryption key"));
    platform::WipeOnExit<Bytes> wipe_content{*content};

    Key key{};
    if (content->size() >= kKeyMagic.size() && std::memcmp(content->data(), kKeyMagic.data(), kKeyMagic.size()) == 0) {
        auto unwrapped = platform::unprotect_for_account(std::span(*content).subspan(kKeyMagic.size()));
        if (!unwrapped) {
            return fail(std::move(unwrapped.error()).context(platform::kUnlockKeyStep));
        }
        platform::WipeOnExit<Bytes> wipe_unwrapped{*unwrapped};
        if (unwrapped->size() != kKeySize) return fail("encryption key has invalid length");
        std::copy(unwrapped->begin(), unwrapped->end(), key.begin());
        return key;
    }
    if (content->size() == kKeySize) {
        // A key kept in the clear: protect it on disk at once.
        std::copy(content->begin(), content->end(), key.begin());
        if (auto written = write_key_file(key_path, key); !written) {
            platform::wipe_secret(key.data(), key.size());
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
    if (auto written = platform::write_private_file(key_path, temp_path, content); !written) {
        return fail(std::move(written.error()).context("write encryption key"));
    }
    return {};
}

Result<Bytes> ArtefactCipher::seal(std::span<const std::uint8_t> key, std::span<const std::uint8_t> plaintext) {
    if (key.size() != kKeySize) return fail("failed to initialise AES-GCM");
    Bytes sealed(kNonceSize + plaintext.size() + kTagSize);
    std::span<std::uint8_t> out(sealed);
    platform::fill_random(out.first(kNonceSize));
    auto done = platform::gcm_seal(key.first<kKeySize>(), out.first<kNonceSize>(), {}, plaintext,
                                   out.subspan(kNonceSize, plaintext.size()), out.last<kTagSize>());
    if (!done) {
        return fail(done.error() == platform::GcmFailure::Setup ? "failed to initialise AES-GCM" : "encrypt artefact");
    }
    return sealed;
}

Result<Bytes> ArtefactCipher::open(std::span<const std::uint8_t> key, std::span<const std::uint8_t> sealed) {
    if (sealed.size() < kNonceSize + 1) return fail("encrypted artefact is too short");
    if (key.size() != kKeySize) return fail("failed to initialise AES-GCM");
    std::span<const std::uint8_t> rest = sealed.subspan(kNonceSize);
    if (rest.size() < kTagSize) return fail("decrypt artefact");

    Bytes plain(rest.size() - kTagSize);
    auto done = platform::gcm_open(key.first<kKeySize>(), sealed.first<kNonceSize>(), {}, rest.first(plain.size()),
                                   rest.last<kTagSize>(), plain);
    if (!done) {
        return fail(done.error() == platform::GcmFailure::Setup ? "failed to initialise AES-GCM" : "decrypt artefact");
    }
    return plain;
}

}  // namespace kova
