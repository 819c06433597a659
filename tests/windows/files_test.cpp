// The Windows file primitives: bounded reads of disk files only, whole-file writes
// through a temporary file that leave nothing behind when they fail, the folder lock
// held by one handle at a time, the export's unique files, and UTF-16 names.

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/error.hpp"
#include "common/path_text.hpp"
#include "platform/files.hpp"
#include "support/test_env.hpp"

namespace kova::platform {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

struct TempFolder {
    // The name has non-ASCII letters: every path below goes through UTF-16.
    fs::path path = test::make_temp_folder("kova-files-\xc3\xa9t\xc3\xa9-");
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

void write_bytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string error_text(const Result<Bytes>& result) { return result ? std::string("<no error>") : result.error().text(); }

TEST(WindowsReadFile, ReadsUpToItsLimitAndRefusesMore) {
    TempFolder dir;
    const fs::path file = dir.path / "f";
    write_bytes(file, Bytes(10000, 7));
    EXPECT_EQ(read_file(file, 10000), Bytes(10000, 7));
    EXPECT_EQ(read_private_file(file, 10000), Bytes(10000, 7));
    EXPECT_EQ(error_text(read_file(file, 9999)), "file is larger than 9999 bytes");
    write_bytes(file, {});
    EXPECT_EQ(read_file(file, 0), Bytes{});
}

TEST(WindowsReadFile, FoldersDevicesAndMissingFilesAreRefused) {
    TempFolder dir;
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
    EXPECT_EQ(read_bytes(file), (Bytes{4, 5}));
    EXPECT_FALSE(fs::exists(temp));
}

TEST(WindowsWritePrivateFile, AFailedRenameRemovesTheTemporaryFileAndKeepsTheOld) {
    TempFolder dir;
    const fs::path temp = dir.path / "f.tmp";
    fs::create_directories(dir.path / "f" / "inside");  // a folder that is not empty in the file's place
    auto written = write_private_file(dir.path / "f", temp, Bytes{4, 5});
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().text(), os_error_text(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_TRUE(fs::is_directory(dir.path / "f" / "inside"));
}

TEST(WindowsLockFile, OneHolderAtATimeAndFreedWhenTheHandleCloses) {
    TempFolder dir;
    const fs::path lock = dir.path / "kova.lock";
    auto first = lock_file(lock);
    ASSERT_TRUE(first && *first) << (first ? "held elsewhere" : first.error().text());
    auto second = lock_file(lock);
    ASSERT_TRUE(second);
    EXPECT_FALSE(*second);
    first->reset();
    auto third = lock_file(lock);
    ASSERT_TRUE(third);
    EXPECT_TRUE(*third);
}

TEST(WindowsLockFile, AFolderThatIsNotThereIsAnError) {
    TempFolder dir;
    auto lock = lock_file(dir.path / "missing" / "kova.lock");
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error().text(), os_error_text(ERROR_PATH_NOT_FOUND));
}

TEST(WindowsFolders, PrivateFoldersAreMadeWithTheirParentsAndAFileInTheWayFails) {
    TempFolder dir;
    const fs::path folder = dir.path / "a" / "b";
    ASSERT_TRUE(make_private_folders(folder));
    ASSERT_TRUE(make_private_folders(folder)) << "an existing folder is fine";
    EXPECT_TRUE(fs::is_directory(folder));
    write_bytes(dir.path / "file", Bytes{1});
    EXPECT_FALSE(create_private_folder(dir.path / "file"));
    EXPECT_EQ(file_exists(dir.path / "file"), true);
    EXPECT_EQ(file_exists(dir.path / "missing" / "file"), false);
}

TEST(WindowsOutputFile, IsRemovedUnlessRenamedIntoPlace) {
    TempFolder dir;
    fs::path abandoned;
    {
        auto file = OutputFile::create_unique(dir.path, ".kova-export-");
        ASSERT_TRUE(file) << file.error().text();
        abandoned = file->path;
        EXPECT_TRUE(path_text(abandoned.filename()).starts_with(".kova-export-"));
        ASSERT_TRUE(file->write(Bytes{1, 2}));
    }
    EXPECT_FALSE(fs::exists(abandoned));

    auto file = OutputFile::create_unique(dir.path, ".kova-export-");
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write(Bytes{3, 4, 5}));
    ASSERT_TRUE(file->finish());
    write_bytes(dir.path / "out.json", Bytes{9});
    ASSERT_TRUE(file->rename_to(dir.path / "out.json"));
    EXPECT_EQ(read_bytes(dir.path / "out.json"), (Bytes{3, 4, 5}));
}

}  // namespace
}  // namespace kova::platform
