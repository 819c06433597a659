// The Windows file primitives: bounded reads of disk files only, whole-file writes
// through a temporary file that leave nothing behind when they fail, the folder lock
// held by one handle at a time, staged files with unique names, and UTF-16 names.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "platform/files.hpp"
#include "support/temp_folder.hpp"

namespace kova::platform {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Each test keeps one of these on its stack, so the folder goes even when an ASSERT returns early.
struct TempFolder {
    // The name has non-ASCII letters: every path below goes through UTF-16.
    fs::path path = test::make_temp_folder("kova-files-\xc3\xa9t\xc3\xa9-");
    ~TempFolder() {
        // The overload taking an error code does not report a failed removal by a
        // filesystem_error, which would end the program if it left a destructor.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

using test::read_bytes;
using test::write_bytes;

// A success becomes "<no error>", which equals none of the expected messages. A read that wrongly
// succeeds then fails its comparison with a readable text, and error() is not called on a result
// that holds bytes.
std::string error_text(const Result<Bytes>& result) { return result ? std::string("<no error>") : result.error().text(); }

TEST(WindowsReadFile, ReadsUpToItsLimitAndRefusesMore) {
    TempFolder dir;
    const fs::path file = dir.path / "f";
    write_bytes(file, Bytes(10000, 7));
    // The limit is inclusive: 10000 bytes pass a limit of 10000, and a limit of 9999 refuses the
    // same file whole rather than cutting it short.
    EXPECT_EQ(read_file(file, 10000), Bytes(10000, 7));
    EXPECT_EQ(read_private_file(file, 10000), Bytes(10000, 7));
    EXPECT_EQ(error_text(read_file(file, 9999)), "file is larger than 9999 bytes");
    write_bytes(file, {});
    // An empty file under a limit of zero is a success with no bytes, not a refusal.
    EXPECT_EQ(read_file(file, 0), Bytes{});
}

TEST(WindowsReadFile, FoldersDevicesAndMissingFilesAreRefused) {
    TempFolder dir;
    // A folder is expected to fail with the system's own error for the open, while the NUL device
    // can be opened and has to be refused by its kind.
    EXPECT_EQ(error_text(read_file(dir.path, 100)), os_error_text(ERROR_ACCESS_DENIED));
    EXPECT_EQ(error_text(read_file(dir.path / "missing", 100)), os_error_text(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(error_text(read_file(L"\\\\.\\NUL", 100)), "not a regular file");
}

TEST(WindowsWritePrivateFile, ReplacesTheFileAndLeavesNoTemporaryFile) {
    TempFolder dir;
    const fs::path file = dir.path / "f";
    const fs::path temp = dir.path / "f.tmp";
    write_bytes(file, Bytes{9});
    write_bytes(temp, Bytes(50, 1));  // left over from an earlier attempt
    ASSERT_TRUE(write_private_file(file, temp, Bytes{4, 5}));
    // The leftover held 50 bytes and the new content has 2, so a temporary file reused without
    // being cut to length would show up here as extra bytes.
    EXPECT_EQ(read_bytes(file), (Bytes{4, 5}));
    EXPECT_FALSE(fs::exists(temp));
}

TEST(WindowsWritePrivateFile, AFailedRenameRemovesTheTemporaryFileAndKeepsTheOld) {
    TempFolder dir;
    const fs::path temp = dir.path / "f.tmp";
    fs::create_directories(dir.path / "f" / "inside");  // a folder that is not empty in the file's place
    // The temporary file itself can be written. The folder in the target's place makes the last
    // step fail, so this covers the clean-up after a complete write.
    auto written = write_private_file(dir.path / "f", temp, Bytes{4, 5});
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().text(), os_error_text(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_TRUE(fs::is_directory(dir.path / "f" / "inside"));
}

TEST(WindowsTempFiles, LeftoversAreRemovedAndEverythingElseKept) {
    TempFolder dir;
    for (const char* name : {"kova.tmp", ".kova-export-ab12cd.tmp", "window.state.tmp"}) write_bytes(dir.path / name, Bytes{1});
    write_bytes(dir.path / "kova-export-1.json", Bytes{2});
    // The name alone must not decide: this folder ends in ".tmp" like the three files above, yet
    // it has to stay.
    fs::create_directory(dir.path / "kept.tmp");
    remove_temp_files(dir.path);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir.path)) left.push_back(entry.path().filename().string());
    // A directory iterator gives its entries in no fixed order, so they are sorted before the
    // comparison.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"kept.tmp", "kova-export-1.json"}));
}

TEST(WindowsOverwriteAndRemove, RemovesTheFileAndSkipsAMissingOne) {
    TempFolder dir;
    // 70000 bytes are more than 64 KiB and not a multiple of 4 KiB, so an overwrite that works in
    // blocks of either size meets a short last one.
    write_bytes(dir.path / "db", Bytes(70000, 'v'));
    EXPECT_TRUE(overwrite_and_remove(dir.path / "db"));
    EXPECT_FALSE(fs::exists(dir.path / "db"));
    // A file that is already gone counts as success. A folder is a failure and stays where it is.
    EXPECT_TRUE(overwrite_and_remove(dir.path / "missing"));
    fs::create_directory(dir.path / "folder");
    EXPECT_FALSE(overwrite_and_remove(dir.path / "folder"));
    EXPECT_TRUE(fs::is_directory(dir.path / "folder"));
}

TEST(WindowsLockFile, OneHolderAtATimeAndFreedWhenTheHandleCloses) {
    TempFolder dir;
    const fs::path lock = dir.path / "kova.lock";
    // `first` keeps the handle open for the attempt below; without a named result the lock would
    // be freed at the end of this statement.
    auto first = lock_file(lock);
    ASSERT_EQ(first.outcome, LockAttempt::Outcome::Taken) << first.reason;
    EXPECT_EQ(lock_file(lock).outcome, LockAttempt::Outcome::HeldElsewhere);
    // Only the handle is closed here, with `first` still in scope, so the next attempt shows that
    // the lock goes with the handle and not with the lock file, which needs no removal.
    first.lock.held.reset();
    EXPECT_EQ(lock_file(lock).outcome, LockAttempt::Outcome::Taken);
}

TEST(WindowsLockFile, AFolderThatIsNotThereOrAFolderInItsPlaceIsRefused) {
    TempFolder dir;
    // The parent folder is not made on the way: the error is the one for a missing path, not for a
    // missing file. Both cases here must give Refused, which a caller can tell from HeldElsewhere.
    auto missing = lock_file(dir.path / "missing" / "kova.lock");
    EXPECT_EQ(missing.outcome, LockAttempt::Outcome::Refused);
    EXPECT_EQ(missing.reason, "cannot be opened: " + os_error_text(ERROR_PATH_NOT_FOUND));
    fs::create_directory(dir.path / "kova.lock");
    auto folder = lock_file(dir.path / "kova.lock");
    EXPECT_EQ(folder.outcome, LockAttempt::Outcome::Refused);
    EXPECT_EQ(folder.reason, "is a folder");
    EXPECT_TRUE(fs::is_directory(dir.path / "kova.lock"));
}

TEST(WindowsFolders, PrivateFoldersAreMadeWithTheirParentsAndAFileInTheWayFails) {
    TempFolder dir;
    const fs::path folder = dir.path / "a" / "b";
    ASSERT_TRUE(make_private_folders(folder));
    ASSERT_TRUE(make_private_folders(folder)) << "an existing folder is fine";
    EXPECT_TRUE(fs::is_directory(folder));
    write_bytes(dir.path / "file", Bytes{1});
    EXPECT_FALSE(make_private_folder(dir.path / "file"));
}

TEST(WindowsOpenToRead, AMissingFileOrFolderIsNothingAndAFileHasItsFacts) {
    TempFolder dir;
    write_bytes(dir.path / "file", Bytes(7, 1));
    // The result has two layers: the outer one says whether the look-up worked, the inner one
    // whether there is a file. A missing file in an existing folder is an empty success even with
    // the flag off; a missing folder is asked for with the flag on.
    auto missing = open_to_read(dir.path / "missing", /*missing_folder_counts=*/false);
    ASSERT_TRUE(missing);
    EXPECT_FALSE(*missing);
    auto missing_folder = open_to_read(dir.path / "missing" / "file", /*missing_folder_counts=*/true);
    ASSERT_TRUE(missing_folder);
    EXPECT_FALSE(*missing_folder);
    auto opened = open_to_read(dir.path / "file", /*missing_folder_counts=*/false);
    // The outer result is tested first, since the inner one may be read only after a success.
    ASSERT_TRUE(opened && *opened);
    auto facts = file_facts(**opened);
    ASSERT_TRUE(facts);
    EXPECT_TRUE(facts->regular);
    EXPECT_FALSE(facts->folder);
    EXPECT_EQ(facts->size, 7u);
}

TEST(WindowsStagedFile, IsRemovedUnlessCommittedAndKeepsAnExistingTargetWhenAsked) {
    TempFolder dir;
    {
        // The inner scope ends the staged file's life before the folder is checked, with no commit
        // made.
        auto staged = stage_file(dir.path, ".kova-export-", TempName::Unique);
        ASSERT_TRUE(staged) << staged.error().text();
        ASSERT_TRUE(write_staged(*staged, Bytes{1, 2}));
    }
    EXPECT_TRUE(fs::is_empty(dir.path)) << "an abandoned temporary file is removed";

    write_bytes(dir.path / "out.json", Bytes{9});
    auto kept = stage_file(dir.path, ".kova-export-", TempName::Unique);
    ASSERT_TRUE(kept);
    ASSERT_TRUE(write_staged(*kept, Bytes{7}));
    EXPECT_EQ(commit_staged(*kept, dir.path / "out.json", Replace::Never), Commit::TargetExists);
    // The handle is closed before the target is read back; the refused commit must have left the
    // old byte 9 in it.
    kept->open.reset();
    EXPECT_EQ(read_bytes(dir.path / "out.json"), Bytes{9});

    auto staged = stage_file(dir.path, ".kova-export-", TempName::Unique);
    ASSERT_TRUE(staged);
    ASSERT_TRUE(write_staged(*staged, Bytes{3, 4, 5}));
    EXPECT_EQ(commit_staged(*staged, dir.path / "out.json", Replace::Allowed), Commit::Written);
    staged->open.reset();
    EXPECT_EQ(read_bytes(dir.path / "out.json"), (Bytes{3, 4, 5}));
    // `kept` and `staged` are both still in scope, so a count of one entry shows that neither
    // temporary file waits for the end of the test to disappear.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace kova::platform
