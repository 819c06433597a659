// Linux: the links users keep above the data folder (a data folder on another disk, a
// linked ~/.local/share, a home reached through a link) are followed, by the store's
// connection and by the log copier's alike, while a link in the database's own place
// stays refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/path_text.hpp"
#include "store/log_copier.hpp"
#include "store/store.hpp"
#include "store_fixture.hpp"
#include "support/temp_folder_linux.hpp"

namespace kova {
namespace {

using namespace store_test;
namespace fs = std::filesystem;

TEST(StoreOpen, LinksAboveTheDataFolderAreFollowedByTheStoreAndItsCopier) {
    struct Case {
        const char* what;
        const char* linked;  // the folder that is a link, below the test's folder
        const char* data;    // the data folder below the test's folder
    };
    const Case cases[] = {
        {"the data folder itself", "KOVA", "KOVA"},
        {"the folder above it", "share", "share/KOVA"},
        {"the home folder", "home", "home/.local/share/KOVA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path real = dir / "disk" / c.linked;
        fs::create_directories(real);
        fs::create_directory_symlink(real, dir / c.linked);
        fs::create_directories(dir / c.data);
        const fs::path real_data = fs::canonical(dir / c.data);
        ASSERT_NE(real_data, dir / c.data);

        {
            Store store = open_store(dir / c.data);
            ASSERT_TRUE(store.db);
            EXPECT_EQ(store.file, real_data / "kova.sqlite3");
            // Enough in the log for a copy on the copier's own connection.
            const std::vector<std::uint8_t> value(16 * 1024, 7);
            for (int i = 0; i < 300; ++i) ASSERT_TRUE(store.put_blob("b" + std::to_string(i), value));
            ASSERT_EQ(store.checkpoint_when_over(1000).value(), true);
            store.wait_for_log_copy();
            ASSERT_TRUE(store.copier);
            EXPECT_FALSE(store.copier->unavailable) << "the copier could not open the database through the link";
            EXPECT_EQ(store.copier->copies, 1);
            EXPECT_GT(fs::file_size(real_data / "kova.sqlite3"), 300u * value.size());
        }
        Store again = open_store(dir / c.data);
        EXPECT_EQ(scalar(again, "SELECT count(*) FROM blobs"), "300");
    }
}

// A link in the database's own place is still refused when the folder is reached
// through a link, and the refusal leaves no database of its own behind.
TEST(StoreOpen, ALinkInTheDatabasesPlaceIsRefusedBehindALinkedFolder) {
    for (const char* name : {"kova.sqlite3", "kova.sqlite3-wal", "kova.sqlite3-shm", "kova.sqlite3-journal"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        fs::create_directories(dir / "disk" / "KOVA");
        fs::create_directory_symlink(dir / "disk" / "KOVA", dir / "KOVA");
        fs::create_symlink(dir / "elsewhere", dir / "KOVA" / name);
        auto store = Store::open(dir / "KOVA" / "kova.sqlite3");
        ASSERT_FALSE(store);
        EXPECT_EQ(store.error().text(), std::string("open SQLite: ") + name + " is a symbolic link, which is not followed");
        EXPECT_FALSE(fs::exists(dir / "elsewhere"));
        if (std::string(name) != "kova.sqlite3") EXPECT_FALSE(fs::exists(dir / "KOVA" / "kova.sqlite3"));
    }
}

// The copier's own connection refuses a link in the database's place as the store's
// does: it makes no copy there and leaves the copy to the store.
TEST(StoreCheckpoint, TheCopierDoesNotFollowALinkInTheDatabasesPlace) {
    TempDir dir;
    Store store = open_store(dir.path);
    fs::create_directory(dir / "other");
    {
        Store other = open_store(dir / "other");
    }
    fs::create_symlink(dir / "other" / "kova.sqlite3", dir / "linked.sqlite3");
    store.copier.reset(new LogCopier);
    start_log_copier(*store.copier, path_text(dir / "linked.sqlite3"));
    const std::vector<std::uint8_t> value(16 * 1024, 7);
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(store.put_blob("b" + std::to_string(i), value));
    ASSERT_EQ(store.checkpoint_when_over(1000).value(), true);
    store.wait_for_log_copy();
    EXPECT_TRUE(store.copier->unavailable);
}

}  // namespace
}  // namespace kova
