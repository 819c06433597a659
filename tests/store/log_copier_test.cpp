// The log copier: commits only grow the write-ahead log, and a copy into the database
// is made on the copier's thread when it is asked for, or on the store's own
// connection where the copier cannot open the database.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/path_text.hpp"
#include "store/log_copier.hpp"
#include "store/store.hpp"
#include "store_fixture.hpp"

namespace kova {
namespace {

using namespace store_test;

// Commits only grow the write-ahead log; the database file takes its pages when a
// checkpoint is asked for (made on the copier's thread), and a log copied to its end is
// written afresh from its start.
TEST(StoreCheckpoint, OnlyAskedForCheckpointsCopyTheLog) {
    TempDir dir;
    Store store = open_store(dir.path);
    const auto size_of = [&](const char* suffix) {
        return std::filesystem::file_size(dir.path / (std::string("kova.sqlite3") + suffix));
    };
    const std::uintmax_t empty = size_of("");
    const std::vector<std::uint8_t> value(16 * 1024, 7);
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(store.put_blob("b" + std::to_string(i), value));
    EXPECT_EQ(size_of(""), empty);  // past SQLite's automatic checkpoint of 1,000 frames
    EXPECT_GT(*store.wal_frames, 1000);

    EXPECT_EQ(store.checkpoint_when_over(*store.wal_frames + 1).value(), false);
    EXPECT_EQ(size_of(""), empty);
    EXPECT_EQ(store.checkpoint_when_over(1000).value(), true);
    EXPECT_EQ(*store.wal_frames, 0);
    store.wait_for_log_copy();
    ASSERT_TRUE(store.copier);
    EXPECT_EQ(store.copier->copies, 1);
    EXPECT_GT(size_of(""), 300u * value.size());

    const std::uintmax_t log = size_of("-wal");
    ASSERT_TRUE(store.put_blob("c", value));
    EXPECT_EQ(size_of("-wal"), log);
    EXPECT_GT(*store.wal_frames, 0);
    EXPECT_LT(*store.wal_frames, 20);

    ASSERT_TRUE(store.checkpoint_and_truncate());
    EXPECT_EQ(size_of("-wal"), 0u);
    EXPECT_EQ(*store.wal_frames, 0);
    EXPECT_EQ(scalar(store, "SELECT count(*) FROM blobs"), "301");
    EXPECT_EQ(scalar(store, "PRAGMA integrity_check"), "ok");
}

// A copier whose connection cannot be opened makes no copy; the next one asked for is
// made on the store's own connection.
TEST(StoreCheckpoint, CopierThatCannotOpenTheDatabaseLeavesTheCopyToTheStore) {
    TempDir dir;
    Store store = open_store(dir.path);
    store.copier.reset(new LogCopier);
    start_log_copier(*store.copier, path_text(store.file));
    store.copier->database = path_text(dir / "missing" / "kova.sqlite3");
    const auto database_size = [&] { return std::filesystem::file_size(dir / "kova.sqlite3"); };
    const std::uintmax_t empty = database_size();
    const std::vector<std::uint8_t> value(16 * 1024, 7);
    auto fill_log = [&](const char* prefix) {
        for (int i = 0; i < 300; ++i) ASSERT_TRUE(store.put_blob(prefix + std::to_string(i), value));
    };

    fill_log("a");
    EXPECT_EQ(store.checkpoint_when_over(1000).value(), true);
    store.wait_for_log_copy();
    EXPECT_TRUE(store.copier->unavailable);
    EXPECT_EQ(database_size(), empty);

    fill_log("b");
    EXPECT_EQ(store.checkpoint_when_over(1000).value(), true);
    EXPECT_GT(database_size(), 600u * value.size());
    EXPECT_EQ(scalar(store, "PRAGMA integrity_check"), "ok");
}

}  // namespace
}  // namespace kova
