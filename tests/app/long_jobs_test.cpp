// The export and the deletion run beside the window: the App keeps answering, a second
// press is refused, the export holds the log as of its press, the deletion ends consent
// at its press, and a close abandons an export or finishes a deletion.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "app/confirm_delete_local_data.hpp"
#include "app/export_event_log.hpp"
#include "app/long_jobs.hpp"
#include "app/on_exit.hpp"
#include "app/record_response.hpp"
#include "app/storage.hpp"
#include "app/storage_view.hpp"
#include "export_fixture.hpp"
#include "store/artefact_samples.hpp"
#include "support/temp_folder.hpp"

namespace kova {
namespace {

using namespace store_test;
using namespace std::chrono_literals;

// A log of `events` events (of one frame of one session) already in the store.
void fill_log(Store& store, int events) {
    exec(store, "INSERT INTO sessions(session_id, mode, started_at) VALUES('old', 'cold-start', 1);"
                "INSERT INTO frames VALUES(1, 'old', 1, '[0.5]', '[0.25]', 'cold-start');"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                    std::to_string(events) +
                    ") INSERT INTO events(session_id, frame_id, ts, kind, rt_ms) SELECT 'old', 1, i, 'like', 5 FROM n;");
}

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
    return count;
}

struct JobApp : ExportFixture {
    explicit JobApp(int events) {
        storage_of(app()).use_key(test::test_key(2));
        fill_log(store(), events);
    }
    std::optional<JobProgress> job() { return storage_view(app()).job; }
};

TEST(LongJobs, TheExportHoldsTheLogAsOfItsPressWhileAnswersGoOn) {
    JobApp t(60000);
    export_event_log(t.app());
    ASSERT_TRUE(t.job());
    EXPECT_EQ(t.job()->kind, JobKind::Export);
    // A second export and a deletion are refused while it runs.
    export_event_log(t.app());
    EXPECT_EQ(t.app().status_message, "The export is still running; try again once it has finished.");
    ask_to_delete_local_data(t.app());
    confirm_delete_local_data(t.app());
    EXPECT_EQ(t.app().status_message, "The export is still running; try again once it has finished.");
    // Answers meanwhile are written, after the export's snapshot. (The clock stands
    // still: the file is named by it when its document is ready.)
    for (int i = 0; i < 3; ++i) record_like(t.app());
    wait_for_long_job(t.app());
    EXPECT_FALSE(t.job());
    EXPECT_EQ(t.app().status_message, "Exported event log to " + t.export_path().string());
    EXPECT_EQ(scalar(t.store(), "SELECT count(*) FROM events"), "60003");
    const std::string exported = read_file(t.export_path());
    EXPECT_EQ(occurrences(exported, "\"kind\": \"like\""), 60000u);
    EXPECT_EQ(other_files(t.dir.path), std::set<std::string>{t.export_path().filename().string()});
}

// While it runs, the view gives the rows in all and the rows done so far.
TEST(LongJobs, TheExportSaysHowFarItIs) {
    JobApp t(200000);
    export_event_log(t.app());
    std::optional<JobProgress> seen;
    for (int i = 0; i < 2000 && t.job(); ++i) {
        if (auto now = t.job(); now && now->total > 0) seen = now;
        if (seen && seen->done > 0) break;
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->total, 200002u);  // the events, the frame and the session
    EXPECT_LE(seen->done, seen->total);
    EXPECT_NE(job_progress_text(*seen).find(" of 200002 rows"), std::string::npos) << job_progress_text(*seen);
    wait_for_long_job(t.app());
}

TEST(LongJobs, TheDeletionEndsConsentAtItsPressAndWritesNothingAfterIt) {
    JobApp t(50000);
    App& app = t.app();
    ask_to_delete_local_data(app);
    confirm_delete_local_data(app);
    EXPECT_FALSE(storage_of(app).consent_granted());
    EXPECT_TRUE(storage_view(app).storage_ok);
    // Answers while it runs are learned, not written; presses that need the store wait.
    t.fx.time.advance(300ms);
    record_like(app);
    export_event_log(app);
    if (storage_of(app).job()) {
        EXPECT_EQ(app.status_message, "The deletion is still running; try again once it has finished.");
    }
    wait_for_long_job(app);
    EXPECT_EQ(app.status_message, "Local data deleted.");
    EXPECT_FALSE(app.panel.confirm_delete);
    EXPECT_EQ(app.learning.reward_model.n, 0u);  // the learned state starts afresh
    for (const char* table : {"sessions", "frames", "events", "blobs", "consent"}) {
        EXPECT_EQ(scalar(t.store(), std::string("SELECT count(*) FROM ") + table), "0") << table;
    }
}

// A close abandons an export under way, leaving no file, and finishes a deletion, so
// that nothing is left half-deleted.
TEST(LongJobs, ACloseAbandonsAnExportAndFinishesADeletion) {
    {
        JobApp t(300000);
        export_event_log(t.app());
        on_exit(t.app());
        EXPECT_FALSE(t.job());
        EXPECT_TRUE(other_files(t.dir.path).empty());
    }
    {
        JobApp t(100000);
        ask_to_delete_local_data(t.app());
        confirm_delete_local_data(t.app());
        on_exit(t.app());
        EXPECT_EQ(scalar(t.store(), "SELECT count(*) FROM events"), "0");
    }
}

}  // namespace
}  // namespace kova
