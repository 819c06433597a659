// Linux implementation of the operating-system services.
//
// Per-account protection: a 32-byte account key, kept in the desktop's keyring when a
// running Secret Service answers on the session bus (keyring_linux.hpp), otherwise in
// $XDG_CONFIG_HOME/KOVA/account-key (default ~/.config/KOVA/account-key), private
// to the account (folder 0700, file 0600). Once the key is in the keyring, the file
// account-key-in-keyring beside it (no key in it) records that, so a keyring that is
// locked, gone or emptied later never leads to a new key. A protected blob is
//   "KAP1" | 12-byte nonce | AES-256-GCM ciphertext | 16-byte tag
// with the associated data "KOVA account protection" + getuid() (4 bytes, little
// endian), so a blob only opens under the same account key and the same user id.

#include "platform/platform.hpp"

#include "platform/crypto.hpp"
#include "platform/files.hpp"
#include "platform/keyring_linux.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/random.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <expected>
#include <memory>
#include <string_view>

namespace kova::platform {

namespace {

constexpr std::string_view kBlobMagic = "KAP1";
constexpr std::string_view kAssociatedText = "KOVA account protection";
constexpr std::size_t kAccountKeySize = 32;
constexpr std::size_t kNonceSize = kGcmNonceSize;
constexpr std::size_t kTagSize = kGcmTagSize;

using AccountKey = std::array<std::uint8_t, kAccountKeySize>;

Error protection_error(Error cause) { return std::move(cause).context("Linux data protection failed"); }
std::unexpected<Error> protection_failure(std::string reason) { return fail(protection_error(Error::of(std::move(reason)))); }

// An environment variable that is set and not empty.
std::optional<std::string> env_value(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

// An environment variable that names an absolute path; relative values are ignored.
std::optional<std::filesystem::path> absolute_env_path(const char* name) {
    auto value = env_value(name);
    if (!value || (*value)[0] != '/') return std::nullopt;
    return std::filesystem::path(*value);
}

std::optional<std::filesystem::path> password_database_home() {
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::size_t size = suggested > 0 ? static_cast<std::size_t>(suggested) : 16384;
    for (int attempt = 0; attempt < 8; ++attempt, size *= 2) {
        std::vector<char> buffer(size);
        passwd entry{};
        passwd* found = nullptr;
        int rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (rc == ERANGE) continue;
        if (rc != 0 || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0') return std::nullopt;
        return std::filesystem::path(found->pw_dir);
    }
    return std::nullopt;
}

// $HOME when set, else the password database's home directory.
std::optional<std::filesystem::path> home_folder() {
    if (auto home = env_value("HOME")) return std::filesystem::path(*home);
    return password_database_home();
}

std::optional<std::filesystem::path> account_key_folder() {
    if (auto config = absolute_env_path("XDG_CONFIG_HOME")) return *config / "KOVA";
    if (auto home = home_folder()) return *home / ".config" / "KOVA";
    return std::nullopt;
}

std::array<std::uint8_t, 4> user_id_bytes() {
    std::uint32_t uid = getuid();
    return {static_cast<std::uint8_t>(uid), static_cast<std::uint8_t>(uid >> 8), static_cast<std::uint8_t>(uid >> 16),
            static_cast<std::uint8_t>(uid >> 24)};
}

// The associated data that ties a blob to this account's user id.
Bytes associated_data() {
    Bytes aad(kAssociatedText.begin(), kAssociatedText.end());
    auto uid = user_id_bytes();
    aad.insert(aad.end(), uid.begin(), uid.end());
    return aad;
}

Result<Bytes> gcm_encrypt(const AccountKey& key, std::span<const std::uint8_t> plain) {
    Bytes out(kBlobMagic.size() + kNonceSize + plain.size() + kTagSize);
    std::span<std::uint8_t> blob(out);
    std::memcpy(blob.data(), kBlobMagic.data(), kBlobMagic.size());
    std::span<std::uint8_t> nonce = blob.subspan(kBlobMagic.size(), kNonceSize);
    fill_random(nonce);
    auto sealed = gcm_seal(key, nonce.first<kNonceSize>(), associated_data(), plain,
                           blob.subspan(kBlobMagic.size() + kNonceSize, plain.size()), blob.last<kTagSize>());
    if (!sealed) return protection_failure("AES-GCM encryption failed");
    return out;
}

Result<Bytes> gcm_decrypt(const AccountKey& key, std::span<const std::uint8_t> blob) {
    std::span<const std::uint8_t> nonce = blob.subspan(kBlobMagic.size(), kNonceSize);
    std::span<const std::uint8_t> cipher_text = blob.subspan(kBlobMagic.size() + kNonceSize);
    cipher_text = cipher_text.first(cipher_text.size() - kTagSize);
    Bytes plain(cipher_text.size());
    auto opened = gcm_open(key, nonce.first<kNonceSize>(), associated_data(), cipher_text, blob.last<kTagSize>(), plain);
    if (!opened) {
        return protection_failure(opened.error() == GcmFailure::Verify ? "protected data does not verify for this account"
                                                                       : "AES-GCM decryption failed");
    }
    return plain;
}

// A failure of a step on the account key file, with the operating system's reason.
std::unexpected<Error> key_file_failure(std::string step, Error cause) {
    return fail(protection_error(std::move(cause).context(std::move(step))));
}

// Reads and checks the account key; nothing when the file does not exist.
Result<std::optional<AccountKey>> read_account_key(const std::filesystem::path& path) {
    // A link in the key's place is refused: the key is read only from the folder itself.
    auto opened = open_to_read(path, /*missing_folder_counts=*/false, Links::Refuse);
    if (!opened) return key_file_failure("read account key", std::move(opened.error()));
    if (!*opened) return std::optional<AccountKey>{};
    auto facts = file_facts(**opened);
    if (!facts) return key_file_failure("read account key", std::move(facts.error()));
    if (!facts->regular) return protection_failure("account key is not a regular file");
    if (!facts->owned_by_user) return protection_failure("account key file is not owned by this user");
    if (!facts->private_to_user) return protection_failure("account key file is open to group or other users");
    if (facts->size != kAccountKeySize) return protection_failure("account key has invalid length");

    // O_NONBLOCK (open_to_read): a FIFO in the key's place is refused above instead of waited on.
    auto content = read_rest(**opened, kAccountKeySize);
    if (!content) return key_file_failure("read account key", std::move(content.error()));
    WipeOnExit<Bytes> wipe_content{*content};
    if (content->size() != kAccountKeySize) return protection_failure("account key has invalid length");
    AccountKey key{};
    std::copy(content->begin(), content->end(), key.begin());
    return std::optional<AccountKey>(key);
}

// The account key read back after another process created it first.
Result<AccountKey> existing_account_key(const std::filesystem::path& path) {
    auto key = read_account_key(path);
    if (!key) return fail(std::move(key.error()));
    if (!*key) return key_file_failure("read account key", os_error(ENOENT));
    return **key;
}

// Writes `key` through a private temporary file of a unique name, fsync and a rename
// that never replaces an existing file.
Result<Commit> write_new_key_file(const std::filesystem::path& folder, const std::filesystem::path& path,
                                  const AccountKey& key) {
    auto staged = stage_file(folder, "account-key.", TempName::Unique);
    if (!staged) return fail(std::move(staged.error()));
    if (auto written = write_staged(*staged, key); !written) return fail(std::move(written.error()));
    return commit_staged(*staged, path, Replace::Never);
}

// Writes a new account key through a private temporary file, fsync and a rename
// that never replaces an existing key: when another process created the key first,
// that key is used instead.
Result<AccountKey> create_account_key(const std::filesystem::path& folder, const std::filesystem::path& path) {
    if (auto made = make_private_folders(folder); !made) {
        return fail(protection_error(std::move(made.error()).context("create account key folder")));
    }
    AccountKey key{};
    fill_random(key);
    auto written = write_new_key_file(folder, path, key);
    if (!written || *written == Commit::TargetExists) wipe_secret(key.data(), key.size());
    if (!written) return key_file_failure("write account key", std::move(written.error()));
    // Another process made the key meanwhile: that one is the account key.
    if (*written == Commit::TargetExists) return existing_account_key(path);
    return key;
}

// The account key and its traces in the account key folder.
struct KeyPlaces {
    std::filesystem::path folder;
    std::filesystem::path file;     // the key itself, while no keyring holds it
    std::filesystem::path record;   // says that the key moved into the keyring; holds no key
    std::filesystem::path retired;  // the key file on its way out, once the keyring holds the key
};

KeyPlaces places_in(const std::filesystem::path& folder) {
    return {folder, folder / "account-key", folder / "account-key-in-keyring", folder / "account-key.moved"};
}

bool present(const std::filesystem::path& path) {
    struct stat facts {};
    return lstat(path.c_str(), &facts) == 0;
}

// Why the account key cannot be had, and whether the viewer can change that.
struct KeyFailure {
    AccountProtectionHold hold = AccountProtectionHold::None;
    Error error;
};
using KeyOutcome = std::expected<AccountKey, KeyFailure>;

std::unexpected<KeyFailure> held(AccountProtectionHold hold, std::string reason) {
    return std::unexpected(KeyFailure{hold, protection_error(Error::of(std::move(reason)))});
}

KeyOutcome outcome_of(Result<AccountKey> key) {
    if (!key) return std::unexpected(KeyFailure{AccountProtectionHold::None, std::move(key.error())});
    return *key;
}

Result<void> write_record(const KeyPlaces& places) {
    std::string text = "KOVA's account key is kept in the desktop's keyring (Secret Service), schema "
                       "org.kova.Kova.AccountKey, attribute uid " +
                       std::to_string(static_cast<unsigned long>(getuid())) +
                       ". This file holds no key; it records that the key moved there.\n";
    return write_private_file(places.record, places.folder / "account-key-in-keyring.tmp",
                              std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void sync_folder(const std::filesystem::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

// Moves the key file out of its place in one step that survives a power cut, then
// overwrites and removes it. Only called once the keyring holds the key and the record
// says so: from then on the keyring alone is the account key.
void retire_key_file(const KeyPlaces& places) {
    if (::rename(places.file.c_str(), places.retired.c_str()) != 0) return;
    sync_folder(places.folder);
    (void)overwrite_and_remove(places.retired);
}

// Moves the account key of the file into the keyring: stored, read back and compared,
// recorded, and only then the file goes. Any step that fails leaves the file, which
// stays the account key; the next start tries again. A kill between the steps leaves
// the file or (after the record) the keyring holding the same key.
void move_into_keyring(const keyring::Keyring& keyring, const KeyPlaces& places, const AccountKey& key) {
    auto collection = keyring.default_collection();
    if (!collection || *collection != keyring::Collection::Unlocked) return;
    if (!keyring.store_key(key)) return;
    if (!write_record(places)) return;
    retire_key_file(places);
}

// A new account key in the keyring, or in the file when the keyring does not take it.
Result<AccountKey> create_keyring_key(const keyring::Keyring& keyring, const KeyPlaces& places) {
    AccountKey key{};
    fill_random(key);
    if (!keyring.store_key(key)) {
        wipe_secret(key.data(), key.size());
        return create_account_key(places.folder, places.file);
    }
    // Without the record the key is still found: the next start writes it.
    if (auto made = make_private_folders(places.folder)) (void)write_record(places);
    return key;
}

// The account key; a new one is made only when `create` is set and there is none in
// the file, in the keyring or recorded as moved there.
KeyOutcome account_key(bool create) {
    auto folder = account_key_folder();
    if (!folder) return held(AccountProtectionHold::None, "no home folder for the account key");
    const KeyPlaces places = places_in(*folder);
    auto file_key = read_account_key(places.file);
    if (!file_key) return std::unexpected(KeyFailure{AccountProtectionHold::None, std::move(file_key.error())});
    const bool recorded = present(places.record);
    const std::optional<keyring::Keyring> keyring = keyring::Keyring::open();

    // The file is the account key wherever else it may be: a move cut short leaves it
    // until the keyring holds the same key.
    if (*file_key) {
        AccountKey key = **file_key;
        wipe_secret((*file_key)->data(), (*file_key)->size());
        if (keyring) move_into_keyring(*keyring, places, key);
        return key;
    }
    auto no_keyring = [&]() -> KeyOutcome {
        if (recorded) {
            return held(AccountProtectionHold::KeyringUnreachable,
                        "the account key was moved into the desktop's keyring, and no keyring answers");
        }
        if (create) return outcome_of(create_account_key(places.folder, places.file));
        return outcome_of(key_file_failure("read account key", os_error(ENOENT)));
    };
    if (!keyring) return no_keyring();
    auto lookup = keyring->find_key();
    if (!lookup) return no_keyring();

    switch (lookup->found) {
        case keyring::Lookup::Found::Key:
            if (!recorded && make_private_folders(places.folder)) (void)write_record(places);
            if (present(places.retired)) (void)overwrite_and_remove(places.retired);
            {
                AccountKey key = lookup->key;
                wipe_secret(lookup->key.data(), lookup->key.size());
                return key;
            }
        case keyring::Lookup::Found::Locked:
            return held(AccountProtectionHold::KeyringLocked, "the keyring is locked");
        case keyring::Lookup::Found::Absent:
            break;
    }
    if (recorded) return held(AccountProtectionHold::KeyringLacksKey, "the keyring no longer holds the account key");
    auto collection = keyring->default_collection();
    if (collection && *collection == keyring::Collection::Locked) {
        return held(AccountProtectionHold::KeyringLocked, "the keyring is locked");
    }
    if (!create) return outcome_of(key_file_failure("read account key", os_error(ENOENT)));
    if (collection && *collection == keyring::Collection::Unlocked) return outcome_of(create_keyring_key(*keyring, places));
    return outcome_of(create_account_key(places.folder, places.file));
}

}  // namespace

const char kUnlockKeyStep[] = "unlock encryption key for this Linux account";

std::int64_t unix_now_ms() {
    timespec now{};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0 || now.tv_sec < 0) return 0;
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

Instant monotonic_now() { return std::chrono::steady_clock::now(); }

void fill_random(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            std::string reason = os_error_text(errno);
            std::fprintf(stderr, "KOVA: the random source failed: %s\n", reason.c_str());
            std::abort();
        }
        done += static_cast<std::size_t>(n);
    }
}

std::string new_uuid_v4() {
    std::array<std::uint8_t, 16> bytes{};
    fill_random(bytes);
    return format_uuid_v4(bytes);
}

std::optional<std::filesystem::path> local_data_folder() {
    if (auto data = absolute_env_path("XDG_DATA_HOME")) return data;
    if (auto home = home_folder()) return *home / ".local" / "share";
    return std::nullopt;
}

std::filesystem::path shell_state_folder() {
    if (auto state = absolute_env_path("XDG_STATE_HOME")) return *state / "KOVA";
    return home_folder().value_or(".") / ".local" / "state" / "KOVA";
}

std::vector<std::filesystem::path> own_folders(const std::filesystem::path& data_dir) {
    std::vector<std::filesystem::path> folders{data_dir};
    if (auto account = account_key_folder()) folders.push_back(*account);
    folders.push_back(shell_state_folder());
    return folders;
}

Result<Bytes> protect_for_account(std::span<const std::uint8_t> plain) {
    auto key = account_key(/*create=*/true);
    if (!key) return fail(std::move(key.error().error));
    WipeOnExit<AccountKey> wipe{*key};
    return gcm_encrypt(*key, plain);
}

Result<Bytes> unprotect_for_account(std::span<const std::uint8_t> blob) {
    if (blob.size() < kBlobMagic.size() || std::memcmp(blob.data(), kBlobMagic.data(), kBlobMagic.size()) != 0) {
        return protection_failure("protected data has an unknown format");
    }
    if (blob.size() < kBlobMagic.size() + kNonceSize + kTagSize) return protection_failure("protected data is too short");
    auto key = account_key(/*create=*/false);
    if (!key) return fail(std::move(key.error().error));
    WipeOnExit<AccountKey> wipe{*key};
    return gcm_decrypt(*key, blob);
}

bool account_protection_may_wait() { return keyring::bus_address_known(); }

AccountProtectionHold prepare_account_protection(bool may_prompt) {
    auto key = account_key(/*create=*/false);
    if (key) {
        wipe_secret(key->data(), key->size());
        return AccountProtectionHold::None;
    }
    if (key.error().hold == AccountProtectionHold::KeyringLocked && may_prompt) {
        if (auto keyring = keyring::Keyring::open()) keyring->request_unlock();
    }
    return key.error().hold;
}

}  // namespace kova::platform
