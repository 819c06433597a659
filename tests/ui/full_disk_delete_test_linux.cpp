// "Confirm Delete" when the data folder's disk is full: the panel's deletion still
// leaves nothing of the viewer readable, says what it did, and the run goes on with
// an empty store.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/app.hpp"
#include "app/session_log.hpp"
#include "app/storage.hpp"
#include "app/start_up.hpp"
#include "headless.hpp"
#include "support/scripted_clock.hpp"
#include "support/small_disk_linux.hpp"
#include "support/sql.hpp"
#include "support/temp_folder.hpp"

namespace kova::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The session id and the latent texts of every logged frame: what must be gone.
std::vector<std::string> viewer_traces(const fs::path& db) {
    std::vector<std::string> traces;
    for (const auto& row : query(db, "SELECT session_id FROM sessions UNION ALL SELECT latent FROM frames"))
        traces.push_back(row[0]);
    return traces;
}

TEST(FullDiskDelete, ConfirmDeleteLeavesNothingReadableAndCarriesOn) {
    TempHome home;
    const fs::path disk = home.base() / "data";
    fs::create_directories(disk);
    const auto outcome = on_small_disk(disk, 16 * 1024 * 1024, [&] {
        ScriptedClock time;
        HeadlessUi ui;
        App app = start_up(time.clock());
        ASSERT_TRUE(storage_of(app).storage_ok()) << app.status_message;
        ui.frame(app);
        ui.frame(app);
        ASSERT_TRUE(ui.click_widget(app, kLeftPanelWindow, "Enable Local Learning"));
        for (int i = 0; i < 30; ++i) {
            time.advance(300ms);
            ASSERT_TRUE(ui.click_widget(app, kLeftPanelWindow, "Like"));
        }
        settle_writes(app);
        const fs::path db = storage_of(app).data_dir() / "kova.sqlite3";
        const std::vector<std::string> traces = viewer_traces(db);
        ASSERT_EQ(traces.size(), 32u);
        fill_disk(disk);

        ASSERT_TRUE(ui.click_widget(app, kLeftPanelWindow, "Delete Local Data"));
        ASSERT_TRUE(ui.click_widget(app, kLeftPanelWindow, "Confirm Delete"));
        EXPECT_EQ(app.status_message,
                  "Local data deleted: the rows could not be deleted in place (database or disk is full), so the "
                  "database files were overwritten and removed, and an empty database took their place.");
        EXPECT_FALSE(app.panel.confirm_delete);
        EXPECT_FALSE(storage_of(app).consent_granted());
        EXPECT_TRUE(storage_of(app).storage_ok());
        EXPECT_TRUE(storage_of(app).storage_ok());
        EXPECT_EQ(app.learning.reward_model.n, 0u);
        for (const fs::path& file : files_under(disk)) {
            const std::string bytes = read_text(file);
            for (const std::string& trace : traces)
                EXPECT_EQ(bytes.find(trace), std::string::npos) << file.filename() << " holds " << trace;
        }
        EXPECT_EQ(scalar(db, "SELECT count(*) FROM frames"), "0");
        // With room again, learning can be enabled on the new store.
        fs::remove(disk / "filler");
        ASSERT_TRUE(ui.click_widget(app, kLeftPanelWindow, "Enable Local Learning"));
        settle_writes(app);
        EXPECT_EQ(scalar(db, "SELECT count(*) FROM sessions"), "1");
    });
    if (outcome == SmallDisk::Unavailable) GTEST_SKIP() << "no mount namespace for a small file system";
    EXPECT_EQ(outcome, SmallDisk::Passed);
}

}  // namespace
}  // namespace kova::test
