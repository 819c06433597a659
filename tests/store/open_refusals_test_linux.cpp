// Linux: what Store::open refuses before it writes anything: a database or companion
// that is a symbolic link, a path too long for SQLite, and a damaged database, which
// is left byte for byte as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "store/store.hpp"
#include "store_fixture.hpp"
#include "support/temp_folder_linux.hpp"

namespace kova {
namespace {

using namespace store_test;
namespace fs = std::filesystem;

std::string open_error(const fs::path& dir) {
    auto store = Store::open(dir / "kova.sqlite3");
    return store ? std::string("<opened>") : store.error().text();
}

// The kind of the open's failure, "opened" when it opened.
std::string open_error_kind(const fs::path& dir) {
    auto store = Store::open(dir / "kova.sqlite3");
    return store ? std::string("opened") : error_kind_name(store.error().kind);
}

TEST(StoreOpen, ALinkInTheDataFolderIsRefusedAndNotWrittenThrough) {
    struct Case {
        const char* link;
        bool target_exists;
        const char* error;
    };
    const Case cases[] = {
        {"kova.sqlite3", true, "open SQLite: kova.sqlite3 is a symbolic link, which is not followed"},
        {"kova.sqlite3", false, "open SQLite: kova.sqlite3 is a symbolic link, which is not followed"},
        {"kova.sqlite3-wal", true, "open SQLite: kova.sqlite3-wal is a symbolic link, which is not followed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        TempDir dir;
        const fs::path target = dir / "elsewhere";
        if (c.target_exists) {
            test::write_text(target, "the user's own file");
            fs::permissions(target, fs::perms(0644));
        }
        fs::create_symlink(target, dir / c.link);
        EXPECT_EQ(open_error(dir.path), c.error);
        EXPECT_EQ(open_error_kind(dir.path), "refused");
        EXPECT_TRUE(fs::is_symlink(dir / c.link));
        EXPECT_EQ(fs::exists(target), c.target_exists);
        if (c.target_exists) {
            EXPECT_EQ(read_file(target), "the user's own file");
            EXPECT_EQ(test::mode_of(target), 0644u);
        }
    }
}

// SQLite 3.40 opens a database path of up to 504 bytes: a data folder of 491 bytes
// with "/kova.sqlite3" after it.
TEST(StoreOpen, AFolderPathTooLongForSqliteSaysHowLongItMayBe) {
    TempDir dir;
    const auto folder_of_length = [&](std::size_t length) {
        // Names of at most 200 bytes stay under the system's limit for one name.
        fs::path folder = dir.path;
        while (folder.string().size() < length) {
            const std::size_t left = length - folder.string().size() - 1;
            folder /= std::string(left > 201 ? 200 : left, 'a');
        }
        fs::create_directories(folder);
        EXPECT_EQ(folder.string().size(), length);
        return folder;
    };
    EXPECT_EQ(open_error(folder_of_length(491)), "<opened>");
    EXPECT_EQ(open_error(folder_of_length(492)),
              "open SQLite: the data folder's path is too long: it has 492 bytes, and SQLite opens a database only "
              "in a folder whose path has at most 491 bytes");
    EXPECT_EQ(open_error_kind(folder_of_length(492)), "refused");
    // The refused open leaves no empty database of its own behind.
    EXPECT_FALSE(fs::exists(folder_of_length(492) / "kova.sqlite3"));
    EXPECT_TRUE(fs::exists(folder_of_length(491) / "kova.sqlite3"));
}

TEST(StoreOpen, ADamagedDatabaseIsRefusedAndLeftAsItIs) {
    TempDir dir;
    {
        Store store = open_store(dir.path);
        LoggedViewer viewer(store);
        ASSERT_TRUE(store.checkpoint_and_truncate());
    }
    // One page of the frames table (not the first page, which says what the file is)
    // is overwritten.
    std::string bytes = read_file(dir / "kova.sqlite3");
    ASSERT_GT(bytes.size(), 6u * 4096);
    bytes.replace(5 * 4096, 4096, std::string(4096, '\xA5'));
    test::write_text(dir / "kova.sqlite3", bytes);

    const std::string error = open_error(dir.path);
    EXPECT_EQ(error.rfind("check database: kova.sqlite3 is damaged and is left as it is: ", 0), 0u) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_EQ(open_error_kind(dir.path), "damaged");
    EXPECT_EQ(read_file(dir / "kova.sqlite3"), bytes);
}

}  // namespace
}  // namespace kova
