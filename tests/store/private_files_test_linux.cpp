// Linux: the database, its companions and the export are files of mode 0600 whatever
// the umask, and a path that is not UTF-8 cannot reach SQLite.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "store/export.hpp"
#include "store/store.hpp"
#include "store_fixture.hpp"

namespace kova {
namespace {

using namespace store_test;

inline unsigned file_mode(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0xFFFF;
    return st.st_mode & 07777;
}

// Sets the process umask for the lifetime of the object.
struct UmaskGuard {
    mode_t saved;
    explicit UmaskGuard(mode_t mask) : saved(::umask(mask)) {}
    ~UmaskGuard() { ::umask(saved); }
    UmaskGuard(const UmaskGuard&) = delete;
    UmaskGuard& operator=(const UmaskGuard&) = delete;
};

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
    UmaskGuard open_umask(0);
    {
        Store store = open_store(dir.path);
        ASSERT_TRUE(store.insert_session("s", "cold-start", 1));
        for (const char* name : {"kova.sqlite3", "kova.sqlite3-wal", "kova.sqlite3-shm"})
            EXPECT_EQ(file_mode(dir / name), 0600u) << name;
    }
    // Closing removes the companions; the next run makes them afresh from the main file's mode.
    ASSERT_FALSE(std::filesystem::exists(dir / "kova.sqlite3-wal"));
    ASSERT_FALSE(std::filesystem::exists(dir / "kova.sqlite3-shm"));
    {
        Store store = open_store(dir.path);
        ASSERT_TRUE(store.insert_session("t", "cold-start", 2));
        for (const char* name : {"kova.sqlite3", "kova.sqlite3-wal", "kova.sqlite3-shm"})
            EXPECT_EQ(file_mode(dir / name), 0600u) << name;
    }
}

TEST(StoreOpen, ExistingDatabaseIsMadePrivate) {
    TempDir dir;
    { Store store = open_store(dir.path); }
    std::filesystem::permissions(dir / "kova.sqlite3", std::filesystem::perms(0644));
    Store store = open_store(dir.path);
    ASSERT_TRUE(store.insert_session("s", "cold-start", 1));
    EXPECT_EQ(file_mode(dir / "kova.sqlite3"), 0600u);
    EXPECT_EQ(file_mode(dir / "kova.sqlite3-wal"), 0600u);
}

TEST(ExportEventLog, TheExportIsPrivateWithAnOpenUmask) {
    TempDir dir;
    AppOnStore fx{dir.path};
    *fx.time.wall = 1700000000123;
    {
        UmaskGuard open_umask(0);
        export_event_log(fx.app);
    }
    EXPECT_EQ(file_mode(dir / "kova-export-1700000000123.json"), 0600u);
}

}  // namespace
}  // namespace kova
