// Linux: the database and its companions are files of mode 0600 whatever the umask,
// and a path that is not UTF-8 cannot reach SQLite.
#include <gtest/gtest.h>

#include <filesystem>

#include "store/store.hpp"
#include "store_fixture.hpp"
#include "support/temp_folder_linux.hpp"

namespace kova {
namespace {

using namespace store_test;
using test::mode_of;
using test::ScopedUmask;

TEST(StoreOpen, PathThatIsNotUtf8IsAnOpenFailure) {
    TempDir dir;
    auto store = Store::open(dir / "kova-\xff.sqlite3");
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error().chain.front(), "open SQLite");
    EXPECT_FALSE(std::filesystem::exists(dir / "kova-\xff.sqlite3"));
}

// The database and its companions hold data about the viewer: owner-only whatever the umask.
TEST(StoreOpen, FilesArePrivateWithAnOpenUmask) {
    TempDir dir;
    ScopedUmask open_umask(0);
    {
        Store store = open_store(dir.path);
        ASSERT_TRUE(store.insert_session("s", 1, Mode::ColdStart));
        for (const char* name : {"kova.sqlite3", "kova.sqlite3-wal", "kova.sqlite3-shm"})
            EXPECT_EQ(mode_of(dir / name), 0600u) << name;
    }
    // Closing removes the companions; the next run makes them afresh from the main file's mode.
    ASSERT_FALSE(std::filesystem::exists(dir / "kova.sqlite3-wal"));
    ASSERT_FALSE(std::filesystem::exists(dir / "kova.sqlite3-shm"));
    {
        Store store = open_store(dir.path);
        ASSERT_TRUE(store.insert_session("t", 2, Mode::ColdStart));
        for (const char* name : {"kova.sqlite3", "kova.sqlite3-wal", "kova.sqlite3-shm"})
            EXPECT_EQ(mode_of(dir / name), 0600u) << name;
    }
}

TEST(StoreOpen, ExistingDatabaseIsMadePrivate) {
    TempDir dir;
    { Store store = open_store(dir.path); }
    std::filesystem::permissions(dir / "kova.sqlite3", std::filesystem::perms(0644));
    Store store = open_store(dir.path);
    ASSERT_TRUE(store.insert_session("s", 1, Mode::ColdStart));
    EXPECT_EQ(mode_of(dir / "kova.sqlite3"), 0600u);
    EXPECT_EQ(mode_of(dir / "kova.sqlite3-wal"), 0600u);
}

}  // namespace
}  // namespace kova
