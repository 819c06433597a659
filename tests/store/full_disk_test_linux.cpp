// Deleting everything on a disk that has no room left: nothing of the deleted rows
// stays readable in any file, the temporary files go too, and an empty store carries on.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/files.hpp"
#include "store_fixture.hpp"
#include "support/small_disk_linux.hpp"

namespace kova {
namespace {

using namespace store_test;
namespace fs = std::filesystem;

// The traces of `viewer` found in any file under `folder`, with the file's name.
std::vector<std::string> traces_under(const fs::path& folder, const LoggedViewer& viewer) {
    std::vector<std::string> found;
    for (const auto& file : test::files_under(folder))
        for (const auto& trace : viewer.found_in(file)) found.push_back(file.filename().string() + ": " + trace);
    return found;
}

TEST(StoreDeleteOnAFullDisk, OverwritesTheFilesAndStartsAnEmptyStore) {
    TempDir dir;
    const fs::path disk = dir / "disk";
    fs::create_directory(disk);
    const auto outcome = test::on_small_disk(disk, 16 * 1024 * 1024, [&] {
        std::optional<Store> store = open_store(disk);
        LoggedViewer viewer(*store);
        // What an interrupted export and key write leave, and an export the user keeps.
        const std::string temp_trace = viewer.traces[1];
        for (const char* temp : {".kova-export-Ab12Cd.tmp", "kova.tmp"}) test::write_text(disk / temp, temp_trace);
        test::write_text(disk / "kova-export-1.json", "{}");
        ASSERT_TRUE(store->checkpoint_and_truncate());
        test::fill_disk(disk);

        // In place, the deletion has no room to write its pages.
        auto deleted = delete_local_data(store);
        ASSERT_TRUE(deleted) << deleted.error().text();
        ASSERT_TRUE(deleted->wipe_cause);
        EXPECT_EQ(deleted->wipe_cause->text(), "database or disk is full");
        EXPECT_EQ(deleted->wipe_cause->kind, ErrorKind::full);
        EXPECT_FALSE(deleted->overwrite_failure) << deleted->overwrite_failure->text();
        EXPECT_EQ(deletion_report(*deleted),
                  "Local data deleted: the rows could not be deleted in place (database or disk is full), so the "
                  "database files were overwritten and removed, and an empty database took their place.");

        EXPECT_EQ(traces_under(disk, viewer), std::vector<std::string>{});
        EXPECT_FALSE(fs::exists(disk / ".kova-export-Ab12Cd.tmp"));
        EXPECT_FALSE(fs::exists(disk / "kova.tmp"));
        EXPECT_TRUE(fs::exists(disk / "kova-export-1.json"));
        ASSERT_TRUE(store.has_value()) << deleted->reopen_failure->text();
        EXPECT_EQ(scalar(*store, "SELECT count(*) FROM frames"), "0");
        EXPECT_EQ(scalar(*store, "PRAGMA integrity_check"), "ok");
        fs::remove(disk / "filler");
        ASSERT_TRUE(store->insert_session("s", 1, Mode::ColdStart));
    });
    if (outcome == test::SmallDisk::Unavailable) GTEST_SKIP() << "no mount namespace for a small file system";
    EXPECT_EQ(outcome, test::SmallDisk::Passed);
}

// A failure that is not for want of room (a missing table) is reported as it is: the
// files stay, and so do the store and every row.
TEST(StoreDeleteOnAFullDisk, OtherFailuresLeaveTheFilesAndTheStore) {
    TempDir dir;
    std::optional<Store> store = open_store(dir.path);
    ASSERT_TRUE(store->insert_event("s", 1, 2, EventKind::Like, 5));
    test::write_text(dir / "kova.tmp", "x");
    exec(*store, "DROP TABLE sessions");
    auto deleted = delete_local_data(store);
    ASSERT_FALSE(deleted);
    EXPECT_EQ(deleted.error().text(), "no such table: sessions");
    ASSERT_TRUE(store.has_value());
    EXPECT_EQ(scalar(*store, "SELECT count(*) FROM events"), "1");
    EXPECT_TRUE(fs::exists(dir / "kova.tmp"));
}

}  // namespace
}  // namespace kova
