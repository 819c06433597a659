// The artefact key file: first creation, reloading, keys kept in the clear, files
// of the wrong size, files that are not plain files, keys from another account, a
// full disk and every failure's chain text.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/platform.hpp"
#include "support/temp_folder_linux.hpp"
#include "protect/protect.hpp"
#include "support/hostile_files.hpp"

namespace kova {
namespace {

namespace fs = std::filesystem;
using test::mode_of;
using test::read_bytes;
using test::ScopedEnv;
using test::ScopedUmask;
using test::TempHome;
using test::write_bytes;

// Checks load_or_create_key and write_key_file against real files inside a TempHome that each test
// sets up for itself. A test typically puts kova.key, kova.tmp or the account key into some state,
// calls the loader, compares the returned key or the exact error text, and then looks at what is
// left on disk. A protected file is kMagic followed by a blob from platform::protect_for_account;
// unwrap_key_file and protected_file_of take that layout apart and build it without going through
// the loader. The account key behind the blob is a separate file, so a test can alter one and
// leave the other.
const std::string kMagic = "KOVA-DPAPI1";

// A success turns into "<no error>", so a load that unexpectedly works shows up as a text mismatch
// and error() is not called on a result that has none.
std::string error_text(const Result<Key>& result) { return result ? std::string("<no error>") : result.error().text(); }

Bytes bytes_of(const Key& key) { return Bytes(key.begin(), key.end()); }

// The key inside a protected key file, unwrapped with this account's protection.
Result<Bytes> unwrap_key_file(const fs::path& key_file) {
    Bytes content = read_bytes(key_file);
    // The size test must come first, because it keeps begin() + kMagic.size() inside the buffer. A
    // file of exactly 11 bytes, the magic alone, passes and hands an empty blob to the unprotect
    // call.
    if (content.size() < kMagic.size() || std::string(content.begin(), content.begin() + kMagic.size()) != kMagic) {
        return fail("no magic");
    }
    return platform::unprotect_for_account(std::span(content).subspan(kMagic.size()));
}

// Wraps a key of whatever length it is given, so the cases below can make files that unlock
// correctly and still hold 16 or 33 bytes.
Bytes protected_file_of(std::span<const std::uint8_t> key) {
    Bytes content(kMagic.begin(), kMagic.end());
    auto blob = platform::protect_for_account(key);
    content.insert(content.end(), blob->begin(), blob->end());
    return content;
}

TEST(KeyFile, FirstRunMakesAPrivateProtectedKey) {
    TempHome account;
    // With a umask of 0 the system masks no permission bits, so the 0600 and 0700 checked below
    // have to come from the code under test and not from the environment.
    ScopedUmask open_umask(0);
    auto key = load_or_create_key(account.data_dir());
    ASSERT_TRUE(key) << key.error().text();

    fs::path key_file = account.data_dir() / "kova.key";
    auto unwrapped = unwrap_key_file(key_file);
    ASSERT_TRUE(unwrapped) << unwrapped.error().text();
    EXPECT_EQ(*unwrapped, bytes_of(*key));
    EXPECT_FALSE(fs::exists(account.data_dir() / "kova.tmp"));
    EXPECT_EQ(mode_of(key_file), 0600u);
    EXPECT_EQ(mode_of(account.data_dir()), 0700u);
    // A key array that was zeroed but never filled with random bytes would pass all the checks
    // above; this one catches it.
    EXPECT_NE(bytes_of(*key), Bytes(32, 0));
}

TEST(KeyFile, ReloadingGivesTheSameKeyAndLeavesTheFile) {
    TempHome account;
    auto first = load_or_create_key(account.data_dir());
    ASSERT_TRUE(first);
    Bytes file = read_bytes(account.data_dir() / "kova.key");
    auto second = load_or_create_key(account.data_dir());
    ASSERT_TRUE(second) << second.error().text();
    EXPECT_EQ(*second, *first);
    EXPECT_EQ(read_bytes(account.data_dir() / "kova.key"), file);
}

TEST(KeyFile, AKeyInTheClearIsUsedAndProtectedAtOnce) {
    TempHome account;
    Bytes clear(32);
    // The bytes run from 200 down to 169, all different, so a shifted, reordered or shortened key
    // cannot compare equal.
    for (std::size_t i = 0; i < clear.size(); ++i) clear[i] = static_cast<std::uint8_t>(200 - i);
    fs::path key_file = account.data_dir() / "kova.key";
    write_bytes(key_file, clear);

    auto key = load_or_create_key(account.data_dir());
    ASSERT_TRUE(key) << key.error().text();
    EXPECT_EQ(bytes_of(*key), clear);
    auto unwrapped = unwrap_key_file(key_file);
    ASSERT_TRUE(unwrapped) << unwrapped.error().text();
    EXPECT_EQ(*unwrapped, clear);
    EXPECT_EQ(mode_of(key_file), 0600u);
    EXPECT_FALSE(fs::exists(account.data_dir() / "kova.tmp"));

    // The first load has rewritten the file in protected form, so this one takes the unlocking
    // path and must arrive at the same key.
    auto again = load_or_create_key(account.data_dir());
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *key);
}

struct BadFileCase {
    const char* name;
    // A function rather than ready bytes, because the protected cases need the account key of the
    // running test. The parameters are built before that test's TempHome exists, while the
    // function is called inside it.
    Bytes (*content)();
    std::string error;
};

class UnusableKeyFile : public testing::TestWithParam<BadFileCase> {};

// No key comes back and the file is left exactly as it was.
TEST_P(UnusableKeyFile, IsReportedAndLeftUnchanged) {
    TempHome account;
    // With no account key present, unlocking can stop at the "read account key" error seen in the
    // other-account test, which would hide the text a case expects.
    ASSERT_TRUE(platform::protect_for_account(Bytes{1}));  // this account has its key
    fs::path key_file = account.data_dir() / "kova.key";
    Bytes content = GetParam().content();
    write_bytes(key_file, content);

    EXPECT_EQ(error_text(load_or_create_key(account.data_dir())), GetParam().error);
    EXPECT_EQ(read_bytes(key_file), content);
    EXPECT_FALSE(fs::exists(account.data_dir() / "kova.tmp"));
}

// Two layers of context: the loader adds the part up to "account: ", and the platform layer adds
// "Linux data protection failed: ". The latter appears alone when protecting a new key fails.
const std::string kUnlock = "unlock encryption key for this Linux account: Linux data protection failed: ";

INSTANTIATE_TEST_SUITE_P(
    Cases, UnusableKeyFile,
    testing::Values(
        BadFileCase{"empty", [] { return Bytes(); }, "encryption key has invalid length"},
        BadFileCase{"ten_bytes", [] { return Bytes(10, 'k'); }, "encryption key has invalid length"},
        BadFileCase{"thirty_one_bytes", [] { return Bytes(31, 'k'); }, "encryption key has invalid length"},
        BadFileCase{"thirty_three_bytes", [] { return Bytes(33, 'k'); }, "encryption key has invalid length"},
        BadFileCase{"forty_bytes", [] { return Bytes(40, 'k'); }, "encryption key has invalid length"},
        BadFileCase{"protected_sixteen_bytes", [] { return protected_file_of(Bytes(16, 9)); },
                    "encryption key has invalid length"},
        BadFileCase{"protected_thirty_three_bytes", [] { return protected_file_of(Bytes(33, 9)); },
                    "encryption key has invalid length"},
        BadFileCase{"magic_alone", [] { return Bytes(kMagic.begin(), kMagic.end()); },
                    kUnlock + "protected data has an unknown format"},
        BadFileCase{"damaged_blob",
                    [] {
                        Bytes b = protected_file_of(Bytes(32, 9));
                        // Flipping one bit of the last byte always changes it, while the magic and
                        // the length stay right, so only the verification of the blob can reject
                        // the file.
                        b[b.size() - 1] ^= 1;
                        return b;
                    },
                    kUnlock + "protected data does not verify for this account"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeyFile, AKeyFromAnotherAccountIsNotUnlockedNorReplaced) {
    TempHome account;
    ASSERT_TRUE(load_or_create_key(account.data_dir()));
    fs::path key_file = account.data_dir() / "kova.key";
    Bytes file = read_bytes(key_file);

    fs::path other_config = account.root.path / "other-config";
    // Moves the place where the account key is looked up and leaves kova.key where it was, which
    // is how one process can play two accounts.
    ScopedEnv other("XDG_CONFIG_HOME", other_config.string());
    // The other account has never protected anything: it has no account key yet,
    // and unlocking must not make one.
    EXPECT_EQ(error_text(load_or_create_key(account.data_dir())),
              kUnlock + "read account key: No such file or directory (os error 2)");
    EXPECT_FALSE(fs::exists(other_config / "KOVA" / "account-key"));

    // Now the other account has a key of its own, so the failure moves from a missing file to a
    // blob that does not verify.
    ASSERT_TRUE(platform::protect_for_account(Bytes{1}));
    EXPECT_EQ(error_text(load_or_create_key(account.data_dir())),
              kUnlock + "protected data does not verify for this account");
    // Covers both failed loads: neither may replace a key that its real owner can still unlock.
    EXPECT_EQ(read_bytes(key_file), file);
}

TEST(KeyFile, AnAccountKeyOpenToTheGroupIsRefused) {
    TempHome account;
    ASSERT_TRUE(load_or_create_key(account.data_dir()));
    // One group read bit is enough. The account key is refused in this state, whereas a kova.key
    // open to others is repaired, as a later test shows.
    ASSERT_EQ(::chmod(account.account_key().c_str(), 0640), 0);
    EXPECT_EQ(error_text(load_or_create_key(account.data_dir())),
              kUnlock + "account key file is open to group or other users");
}

TEST(KeyFile, AProtectionFailureForANewKeyIsReturnedUnchanged) {
    TempHome account;
    write_bytes(account.account_key(), Bytes(32, 3));
    // There is no kova.key yet, so the loader fails while protecting a fresh key and not while
    // unlocking; that is why the expected text lacks the "unlock encryption key" part.
    ASSERT_EQ(::chmod(account.account_key().c_str(), 0644), 0);
    EXPECT_EQ(error_text(load_or_create_key(account.data_dir())),
              "Linux data protection failed: account key file is open to group or other users");
    EXPECT_FALSE(fs::exists(account.data_dir() / "kova.key"));
    EXPECT_FALSE(fs::exists(account.data_dir() / "kova.tmp"));
}

TEST(KeyFile, UnreadableKeyFileIsAReadFailure) {
    TempHome account;
    // A directory in the key's place makes the read fail for root as well, which taking away read
    // permission would not. It yields the system's own error, unlike the FIFO and link cases
    // further down.
    fs::create_directories(account.data_dir() / "kova.key");
    EXPECT_EQ(error_text(load_or_create_key(account.data_dir())),
              "read encryption key: Is a directory (os error 21)");
}

TEST(KeyFile, AFolderThatCannotBeCreatedIsReported) {
    TempHome account;
    write_bytes(account.root.path / "data", Bytes{'f'});  // a file where the folder belongs
    EXPECT_EQ(error_text(load_or_create_key(account.data_dir())),
              "create key directory: Not a directory (os error 20)");
}

TEST(KeyFile, ATemporaryFileThatCannotBeWrittenIsReported) {
    TempHome account;
    // The child keeps the directory from being empty, so a plain remove cannot clear it out of the
    // way and opening kova.tmp for writing must fail.
    fs::create_directories(account.data_dir() / "kova.tmp" / "blocker");
    EXPECT_EQ(error_text(load_or_create_key(account.data_dir())),
              "write encryption key: Is a directory (os error 21)");
    EXPECT_FALSE(fs::exists(account.data_dir() / "kova.key"));
}

TEST(KeyFile, WritingReplacesTheKeyAndMakesAStaleTemporaryFilePrivate) {
    TempHome account;
    ScopedUmask open_umask(0);
    fs::path key_file = account.data_dir() / "kova.key";
    write_bytes(account.data_dir() / "kova.tmp", Bytes(100, 'x'));
    // Opening an existing file does not apply the creation mode, so the 0600 expected below has to
    // be set explicitly on this leftover. Any of its 100 old bytes surviving behind shorter new
    // content would also spoil the unwrapping.
    ASSERT_EQ(::chmod((account.data_dir() / "kova.tmp").c_str(), 0666), 0);
    // Five bytes would be an invalid length for the loader; write_key_file has to replace them
    // regardless.
    write_bytes(key_file, Bytes(5, 'o'));

    Key key{};
    key.fill(0x42);
    auto written = write_key_file(key_file, key);
    ASSERT_TRUE(written) << written.error().text();
    EXPECT_EQ(mode_of(key_file), 0600u);
    EXPECT_FALSE(fs::exists(account.data_dir() / "kova.tmp"));
    auto unwrapped = unwrap_key_file(key_file);
    ASSERT_TRUE(unwrapped) << unwrapped.error().text();
    EXPECT_EQ(*unwrapped, bytes_of(key));
}

// What another program may put in the key's place: the read neither waits nor fills
// the memory, and the thing itself is left as it was.
struct NotAPlainFileCase {
    const char* name;
    void (*make)(const fs::path& key_file);
    bool (*still_there)(const fs::path& key_file);
};

class KeyFileNotAPlainFile : public testing::TestWithParam<NotAPlainFileCase> {};

TEST_P(KeyFileNotAPlainFile, IsAReadFailureAndLeftAlone) {
    TempHome account;
    fs::path key_file = account.data_dir() / "kova.key";
    fs::create_directories(account.data_dir());
    GetParam().make(key_file);

    // The result has two layers: the outer one is empty if the load did not finish, the inner one
    // is what the load itself returned.
    auto result = test::finishes_without_waiting([&] { return load_or_create_key(account.data_dir()); }, key_file);
    ASSERT_TRUE(result) << "the key read waited on the FIFO";
    EXPECT_EQ(error_text(*result), "read encryption key: not a regular file");
    EXPECT_TRUE(GetParam().still_there(key_file));
    EXPECT_FALSE(fs::exists(account.data_dir() / "kova.tmp"));
}

// Opening a FIFO for reading normally blocks until a writer appears, and /dev/zero never reaches
// an end, so a read up to end of file would grow without limit.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyFileNotAPlainFile,
    testing::Values(
        NotAPlainFileCase{"fifo", [](const fs::path& p) { test::make_fifo(p); },
                          [](const fs::path& p) { return test::is_fifo(p); }},
        NotAPlainFileCase{"link_to_dev_zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
                          [](const fs::path& p) { return fs::read_symlink(p) == "/dev/zero"; }}),
    [](const auto& info) { return std::string(info.param.name); });

// A link in kova.key's place, to the account's own key file elsewhere or to nothing,
// is neither followed (whose target's mode reading would change) nor replaced by a
// new key: it is reported and left.
TEST(KeyFile, ALinkToAKeyFileIsRefusedAndLeft) {
    for (bool dangling : {false, true}) {
        SCOPED_TRACE(dangling ? "dangling link" : "link to a key file");
        TempHome account;
        auto key = load_or_create_key(account.data_dir());
        ASSERT_TRUE(key);
        fs::path key_file = account.data_dir() / "kova.key";
        fs::path target = account.root.path / "elsewhere.key";
        fs::rename(key_file, target);
        // A load sets a plain key file to 0600, so a target still at 0644 afterwards proves that
        // the link was not followed.
        ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
        if (dangling) fs::remove(target);
        fs::create_symlink(target, key_file);

        EXPECT_EQ(error_text(load_or_create_key(account.data_dir())), "read encryption key: not a regular file");
        EXPECT_TRUE(fs::is_symlink(key_file));
        // For the dangling link this checks that no new key was created through it at the target
        // path.
        EXPECT_EQ(fs::exists(target), !dangling);
        if (!dangling) {
            EXPECT_EQ(mode_of(target), 0644u);
        }
    }
}

TEST(KeyFile, AKeyFileOpenToOthersIsMadePrivate) {
    TempHome account;
    auto key = load_or_create_key(account.data_dir());
    ASSERT_TRUE(key);
    fs::path key_file = account.data_dir() / "kova.key";
    Bytes file = read_bytes(key_file);
    ASSERT_EQ(::chmod(key_file.c_str(), 0644), 0);

    auto again = load_or_create_key(account.data_dir());
    ASSERT_TRUE(again) << again.error().text();
    EXPECT_EQ(*again, *key);
    EXPECT_EQ(mode_of(key_file), 0600u);
    // Only the permissions are corrected; the protected content is not written anew with different
    // bytes.
    EXPECT_EQ(read_bytes(key_file), file);
}

TEST(KeyFile, AFailedWriteLeavesNoTemporaryFile) {
    TempHome account;
    ASSERT_TRUE(platform::protect_for_account(Bytes{1}));  // the account key exists before the disk is full
    fs::create_directories(account.data_dir());
    // Needs a value before the inner scope assigns it; "not run" would appear in the comparison if
    // that assignment were skipped.
    Result<Key> key = fail("not run");
    {
        // The inner scope confines the guard to the load, so the checks and the test output run
        // after it has gone.
        test::NoRoomToWrite full_disk;
        key = load_or_create_key(account.data_dir());
    }
    EXPECT_EQ(error_text(key), "write encryption key: File too large (os error 27)");
    EXPECT_FALSE(fs::exists(account.data_dir() / "kova.tmp"));
    EXPECT_FALSE(fs::exists(account.data_dir() / "kova.key"));
}

}  // namespace
}  // namespace kova
