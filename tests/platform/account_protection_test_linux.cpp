// Per-account protection: the account key file and the protected blob format.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/platform.hpp"
#include "support/hostile_files.hpp"
#include "support/temp_folder_linux.hpp"

namespace kova {
namespace {

namespace fs = std::filesystem;
using platform::Bytes;
using test::mode_of;
using test::read_bytes;
using test::ScopedEnv;
using test::ScopedUmask;
using test::TempHome;
using test::write_bytes;

// Checks that data sealed for an account opens again only with the same key file and user id, and
// that damaged blobs and unsuitable key files are refused with a set message. A blob is 4 bytes of
// magic, a 12-byte nonce, the ciphertext and a 16-byte tag, so it is 32 bytes longer than its
// input. Each test starts with its own temporary home, where the first protect call creates the
// key that later calls read. Tests that swap or spoil the key therefore protect something first
// whenever they need a valid blob.
constexpr std::size_t kOverhead = 4 + 12 + 16;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A success becomes a marker text, so a call that should have failed shows up as a plain mismatch
// instead of reading an error that is not there.
std::string error_text(const Result<Bytes>& result) { return result ? std::string("<no error>") : result.error().text(); }

TEST(AccountProtection, RoundTripsAnyInput) {
    TempHome account;
    for (std::size_t size : {0u, 1u, 32u, 1000u}) {
        Bytes plain(size);
        // The cast wraps at 256, so i = 36 gives 255 and i = 37 gives 6. Neighbouring bytes
        // differ, which would expose shifted or swapped data.
        for (std::size_t i = 0; i < size; ++i) plain[i] = static_cast<std::uint8_t>(i * 7 + 3);
        auto blob = platform::protect_for_account(plain);
        ASSERT_TRUE(blob) << blob.error().text();
        // Even empty input gives a full 32-byte blob, since the nonce and tag are still there.
        ASSERT_EQ(blob->size(), size + kOverhead);
        EXPECT_EQ(std::string(blob->begin(), blob->begin() + 4), "KAP1");
        auto back = platform::unprotect_for_account(*blob);
        ASSERT_TRUE(back) << back.error().text();
        EXPECT_EQ(*back, plain);
    }
}

TEST(AccountProtection, FirstProtectCreatesAPrivateAccountKeyWhateverTheUmask) {
    TempHome account;
    // A umask of 0 removes no permission bits, so the modes below can only come from the code that
    // creates the folder and the file.
    ScopedUmask open_umask(0);
    ASSERT_TRUE(platform::protect_for_account(bytes_of("secret")));

    EXPECT_EQ(mode_of(account.account_key().parent_path()), 0700u);
    EXPECT_EQ(mode_of(account.account_key()), 0600u);
    EXPECT_EQ(fs::file_size(account.account_key()), 32u);
    // The temporary file the key was written through is gone.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(account.account_key().parent_path())) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"account-key"});
}

TEST(AccountProtection, ReusesTheAccountKeyAndDrawsAFreshNonce) {
    TempHome account;
    auto first = platform::protect_for_account(bytes_of("same"));
    ASSERT_TRUE(first);
    // The key is read after the first call because that call creates it.
    Bytes key = read_bytes(account.account_key());
    auto second = platform::protect_for_account(bytes_of("same"));
    ASSERT_TRUE(second);
    EXPECT_EQ(read_bytes(account.account_key()), key);
    // The same text under the same key must still give another blob, because GCM loses its
    // protection when a nonce is used twice with one key.
    EXPECT_NE(*first, *second);
    auto first_back = platform::unprotect_for_account(*first);
    auto second_back = platform::unprotect_for_account(*second);
    ASSERT_TRUE(first_back && second_back);
    EXPECT_EQ(*first_back, bytes_of("same"));
    EXPECT_EQ(*second_back, bytes_of("same"));
}

TEST(AccountProtection, RelativeConfigHomeFallsBackToHome) {
    TempHome account;
    // Declared after TempHome, so it overrides the configuration folder for this test. The XDG
    // rules call for absolute paths and have relative ones ignored.
    ScopedEnv relative("XDG_CONFIG_HOME", "relative/config");
    ASSERT_TRUE(platform::protect_for_account(bytes_of("x")));
    EXPECT_TRUE(fs::exists(account.root.path / ".config" / "KOVA" / "account-key"));
    // Nothing may be created under the current folder either.
    EXPECT_FALSE(fs::exists("relative"));
}

TEST(AccountProtection, UnprotectNeverCreatesTheAccountKey) {
    TempHome account;
    Bytes blob = bytes_of("KAP1");
    // The magic is right and the 40 bytes are long enough, so the format checks pass and the
    // missing key is what stops the call.
    blob.resize(kOverhead + 8, 0);
    EXPECT_EQ(error_text(platform::unprotect_for_account(blob)),
              "Linux data protection failed: read account key: No such file or directory (os error 2)");
    EXPECT_FALSE(fs::exists(account.account_key()));
}

TEST(AccountProtection, AnotherAccountKeyCannotOpenTheBlob) {
    TempHome account;
    auto blob = platform::protect_for_account(bytes_of("for this account"));
    ASSERT_TRUE(blob);
    {
        ScopedEnv other("XDG_CONFIG_HOME", (account.root.path / "other").string());
        // This creates a key under the other folder. Without it the next call would fail on a
        // missing key and not on a wrong one.
        ASSERT_TRUE(platform::protect_for_account(bytes_of("make the other key")));
        EXPECT_EQ(error_text(platform::unprotect_for_account(*blob)),
                  "Linux data protection failed: protected data does not verify for this account");
    }
    // The override has ended with the block, so the first key is in use again and the blob still
    // opens.
    EXPECT_TRUE(platform::unprotect_for_account(*blob));
}

// One way to spoil a valid blob and the end of the message it must cause. The lambdas capture
// nothing, so they convert to the plain function pointer.
struct DamageCase {
    const char* name;
    void (*damage)(Bytes&);
    const char* reason;
};

class DamagedBlob : public testing::TestWithParam<DamageCase> {};

TEST_P(DamagedBlob, IsRefused) {
    TempHome account;
    // The text is 12 bytes, so the blob has 44: magic at 0 to 3, nonce at 4 to 15, ciphertext at
    // 16 to 27 and tag at 28 to 43. The damage cases count on these offsets.
    auto blob = platform::protect_for_account(bytes_of("twelve bytes"));
    ASSERT_TRUE(blob);
    GetParam().damage(*blob);
    EXPECT_EQ(error_text(platform::unprotect_for_account(*blob)),
              std::string("Linux data protection failed: ") + GetParam().reason);
}

// The cases follow the order of the checks: magic, then length, then the tag. Three bytes already
// fail as an unknown format, while 31 bytes with the right magic are too short. Cutting one
// ciphertext byte leaves 43, which passes the length check and fails only when the tag is
// verified.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedBlob,
    testing::Values(
        DamageCase{"empty", [](Bytes& b) { b.clear(); }, "protected data has an unknown format"},
        DamageCase{"partial_magic", [](Bytes& b) { b.resize(3); }, "protected data has an unknown format"},
        DamageCase{"other_magic", [](Bytes& b) { b[3] = '2'; }, "protected data has an unknown format"},
        DamageCase{"shorter_than_nonce_and_tag", [](Bytes& b) { b.resize(kOverhead - 1); },
                   "protected data is too short"},
        DamageCase{"cut_ciphertext", [](Bytes& b) { b.erase(b.begin() + 16); },
                   "protected data does not verify for this account"},
        DamageCase{"flipped_nonce_bit", [](Bytes& b) { b[4] ^= 0x01; },
                   "protected data does not verify for this account"},
        DamageCase{"flipped_ciphertext_bit", [](Bytes& b) { b[20] ^= 0x80; },
                   "protected data does not verify for this account"},
        DamageCase{"flipped_tag_bit", [](Bytes& b) { b.back() ^= 0x10; },
                   "protected data does not verify for this account"},
        DamageCase{"extra_byte", [](Bytes& b) { b.push_back(0); },
                   "protected data does not verify for this account"}),
    [](const auto& info) { return std::string(info.param.name); });

// A key file that is wrong in size or in mode, with the reason both calls must give.
struct RefusedKeyCase {
    const char* name;
    std::size_t size;
    mode_t mode;
    const char* reason;
};

class RefusedAccountKey : public testing::TestWithParam<RefusedKeyCase> {};

// Both directions refuse the key, and protecting never replaces it.
TEST_P(RefusedAccountKey, IsNeitherUsedNorReplaced) {
    const RefusedKeyCase& c = GetParam();
    TempHome account;
    // The blob is made while the key is still good, so the later refusal cannot be blamed on the
    // blob.
    auto blob = platform::protect_for_account(bytes_of("made under a good key"));
    ASSERT_TRUE(blob);
    write_bytes(account.account_key(), Bytes(c.size, 0x5a));
    // Setting the mode explicitly gives exactly the bits of the case, whatever the umask left on
    // the file.
    ASSERT_EQ(::chmod(account.account_key().c_str(), c.mode), 0);
    Bytes before = read_bytes(account.account_key());

    std::string expected = std::string("Linux data protection failed: ") + c.reason;
    EXPECT_EQ(error_text(platform::protect_for_account(bytes_of("x"))), expected);
    EXPECT_EQ(error_text(platform::unprotect_for_account(*blob)), expected);
    // Content and mode are both compared, so a refused key is neither rewritten nor quietly
    // repaired.
    EXPECT_EQ(read_bytes(account.account_key()), before);
    EXPECT_EQ(mode_of(account.account_key()), c.mode);
}

// Each case has one fault only: the files with a wrong mode hold the right 32 bytes, and those
// with a wrong length have mode 0600. Mode 0610 shows that any group bit counts, not just read
// access.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedAccountKey,
    testing::Values(RefusedKeyCase{"group_readable", 32, 0640, "account key file is open to group or other users"},
                    RefusedKeyCase{"other_readable", 32, 0604, "account key file is open to group or other users"},
                    RefusedKeyCase{"group_executable", 32, 0610, "account key file is open to group or other users"},
                    RefusedKeyCase{"empty", 0, 0600, "account key has invalid length"},
                    RefusedKeyCase{"one_byte_short", 31, 0600, "account key has invalid length"},
                    RefusedKeyCase{"one_byte_long", 33, 0600, "account key has invalid length"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AccountProtection, RefusesAKeyOwnedBySomeoneElse) {
    if (::geteuid() != 0) GTEST_SKIP() << "handing a file to another user needs root";
    TempHome account;
    auto blob = platform::protect_for_account(bytes_of("x"));
    ASSERT_TRUE(blob);
    // Only the owner changes, while the length and the contents stay valid. The number 65534 is by
    // custom the user without rights on Linux.
    ASSERT_EQ(::chown(account.account_key().c_str(), 65534, 65534), 0);
    EXPECT_EQ(error_text(platform::unprotect_for_account(*blob)),
              "Linux data protection failed: account key file is not owned by this user");
}

TEST(AccountProtection, RefusesAFolderInPlaceOfTheKey) {
    TempHome account;
    // This makes a folder at the very path where the key file would be.
    fs::create_directories(account.account_key());
    EXPECT_EQ(error_text(platform::protect_for_account(bytes_of("x"))),
              "Linux data protection failed: account key is not a regular file");
}

TEST(AccountProtection, RefusesAFifoInPlaceOfTheKeyWithoutWaiting) {
    TempHome account;
    auto blob = platform::protect_for_account(bytes_of("x"));
    ASSERT_TRUE(blob);
    fs::remove(account.account_key());
    test::make_fifo(account.account_key());
    // Opening a FIFO for reading normally blocks until someone writes to it. The helper therefore
    // reports whether the call came back by itself, and its result is tested before the message is
    // read.
    auto opened = test::finishes_without_waiting([&] { return platform::unprotect_for_account(*blob); },
                                                 account.account_key());
    ASSERT_TRUE(opened) << "unprotecting waited on the FIFO";
    EXPECT_EQ(error_text(*opened), "Linux data protection failed: account key is not a regular file");
    EXPECT_EQ(error_text(platform::protect_for_account(bytes_of("x"))),
              "Linux data protection failed: account key is not a regular file");
    // The FIFO is still there, so protecting did not put a new key in its place.
    EXPECT_TRUE(test::is_fifo(account.account_key()));
}

// Opens a blob by hand with AES-256-GCM and the given associated data.
bool opens_with(const Bytes& key, const Bytes& blob, const Bytes& aad, Bytes& plain) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // The blob must be at least 32 bytes long, as the subtraction is unsigned and would wrap
    // around.
    std::size_t text_size = blob.size() - kOverhead;
    plain.assign(text_size, 0);
    int len = 0;
    // The steps depend on their order. The associated data goes in first, with a null output, then
    // the ciphertext, and the tag must be set before the final call, which is the one that
    // verifies it. GCM takes a 12-byte nonce by default, so its length need not be set.
    bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), blob.data() + 4) == 1 &&
              EVP_DecryptUpdate(ctx, nullptr, &len, aad.data(), static_cast<int>(aad.size())) == 1 &&
              EVP_DecryptUpdate(ctx, plain.data(), &len, blob.data() + 16, static_cast<int>(text_size)) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, const_cast<std::uint8_t*>(blob.data() + 16 + text_size)) ==
                  1 &&
              EVP_DecryptFinal_ex(ctx, plain.data() + text_size, &len) == 1;
    // The chain above stops at the first failure but does not return, so the context is freed
    // either way.
    EVP_CIPHER_CTX_free(ctx);
    return ok;
}

Bytes aad_for_uid(std::uint32_t uid) {
    Bytes aad = bytes_of("KOVA account protection");
    // Appends the user id as four bytes, lowest first: 1000 is 0x3E8 and becomes E8 03 00 00.
    for (int shift = 0; shift < 32; shift += 8) aad.push_back(static_cast<std::uint8_t>(uid >> shift));
    return aad;
}

TEST(AccountProtection, BlobIsBoundToTheUserId) {
    TempHome account;
    Bytes input = bytes_of("bound to this uid");
    auto blob = platform::protect_for_account(input);
    ASSERT_TRUE(blob);
    Bytes key = read_bytes(account.account_key());
    Bytes plain;
    // This has to succeed first. It proves that the helper has the layout, the key and the
    // associated data right, so the two refusals below come from the associated data alone.
    ASSERT_TRUE(opens_with(key, *blob, aad_for_uid(::getuid()), plain));
    EXPECT_EQ(plain, input);
    // The next user id has the same length and differs only in value. The last check leaves the id
    // out altogether.
    EXPECT_FALSE(opens_with(key, *blob, aad_for_uid(::getuid() + 1), plain));
    EXPECT_FALSE(opens_with(key, *blob, bytes_of("KOVA account protection"), plain));
}

}  // namespace
}  // namespace kova
