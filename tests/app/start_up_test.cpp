// Start-up and shutdown with a real database, a real key file and real sealing.
#include <gtest/gtest.h>

#include <fstream>

#include "app/app.hpp"
#include "app/session_log.hpp"
#include "app/storage.hpp"
#include "app/storage_view.hpp"
#include "app/export_event_log.hpp"
#include "app/on_exit.hpp"
#include "app/record_response.hpp"
#include "reward/selection.hpp"
#include "store/artefacts.hpp"
#include "support/sql.hpp"
#include "support/scripted_clock.hpp"
#include "support/temp_folder.hpp"
#include "startup_fixture.hpp"

namespace kova {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST_F(StartupTest, FirstRunCreatesFilesButWritesNothingAboutTheViewer) {
    App app = start();
    EXPECT_EQ(app.status_message, "Local preview ready.");
    EXPECT_TRUE(storage_of(app).storage_ok());
    EXPECT_TRUE(storage_of(app).encryption_ok());
    EXPECT_FALSE(storage_of(app).consent_granted());
    EXPECT_EQ(app.frame.current_frame_id, 1);
    EXPECT_EQ(app.frame.next_frame_id, 2);
    EXPECT_EQ(app.frame.current_latent, app.learning.cold_pool[0]);
    EXPECT_EQ(storage_of(app).data_dir(), home.data_dir());

    EXPECT_TRUE(fs::is_directory(home.data_dir()));
    EXPECT_TRUE(fs::exists(key_file()));
    EXPECT_EQ(test::scalar(db(), "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name IN "
                                 "('sessions','frames','events','blobs','consent','meta')"),
              "6");
    for (const char* table : {"sessions", "frames", "events", "blobs", "consent"}) {
        EXPECT_EQ(test::scalar(db(), std::string("SELECT COUNT(*) FROM ") + table), "0") << table;
    }
    // An answer without consent is learned in memory only.
    record_like(app);
    EXPECT_EQ(app.learning.reward_model.n, 1u);
    EXPECT_EQ(test::scalar(db(), "SELECT COUNT(*) FROM events"), "0");
    // Closing must not create the session row after the fact, so the table is counted once more
    // afterwards.
    on_exit(app);
    EXPECT_EQ(test::scalar(db(), "SELECT COUNT(*) FROM sessions"), "0");
}

TEST_F(StartupTest, FrameIdsContinueAfterTheStoredMaximum) {
    { App first = start(); }
    // The first App has to be gone by now, because a second one on the same folder would start as
    // a preview. Just the id matters here: 500 stored makes 501 the next frame.
    test::query(db(), "INSERT INTO frames VALUES (500, 's', 1, '[]', '[]', 'cold-start')");
    App app = start();
    EXPECT_EQ(app.frame.current_frame_id, 501);
}

TEST_F(StartupTest, LargestPossibleStoredFrameIdDoesNotOverflow) {
    { App first = start(); }
    // This is 2^63 - 1, the largest signed 64-bit value. Adding one would be undefined behaviour
    // in C++, so the numbering stops there and the current and next id are both the maximum.
    test::query(db(), "INSERT INTO frames VALUES (9223372036854775807, 's', 1, '[]', '[]', 'cold-start')");
    App app = start();
    EXPECT_EQ(app.frame.current_frame_id, 9223372036854775807);
    EXPECT_EQ(app.frame.next_frame_id, 9223372036854775807);
}

TEST_F(StartupTest, ConsentBeforeStartLogsTheSessionFramesEventsAndArtefacts) {
    grant_consent_before_start();
    {
        App app = start();
        EXPECT_TRUE(storage_of(app).consent_granted());
        // With consent, start-up itself logs the session, and the row can be relied on once the
        // writes have settled.
        settle_writes(app);
        EXPECT_EQ(test::query(db(), "SELECT session_id, mode, started_at, ended_at FROM sessions"),
                  (std::vector<std::vector<std::string>>{
                      {app.session.session_id, "cold-start", std::to_string(*clock.wall), "NULL"}}));
        // Each answer brings the next frame and restarts the timing, so the advances of 700, 300
        // and 2200 ms come back as the three rt_ms values and do not add up.
        clock.advance(700ms);
        record_like(app);
        clock.advance(300ms);
        record_response(app, EventKind::Skip);
        clock.advance(2200ms);
        record_response(app, EventKind::Timeout);
        settle_writes(app);
        EXPECT_EQ(test::query(db(), "SELECT frame_id, kind, rt_ms FROM events ORDER BY event_id"),
                  (std::vector<std::vector<std::string>>{{"1", "like", "700"}, {"2", "skip", "300"},
                                                         {"3", "timeout", "2200"}}));
        // Three answers leave four frames, since the frame shown after the last answer is logged
        // without waiting for its own answer.
        EXPECT_EQ(test::scalar(db(), "SELECT group_concat(frame_id) FROM (SELECT frame_id FROM frames ORDER BY 1)"),
                  "1,2,3,4");
        // Each sealed artefact is its JSON text plus nonce and tag.
        EXPECT_EQ(test::scalar(db(), "SELECT length(value) FROM blobs WHERE key='reward_model'"),
                  std::to_string(write_reward_model(app.learning.reward_model)->size() + 28));
        // Sealed bytes cannot be compared with plain JSON, so length is the measure: a text of 100
        // bytes would be stored as 128.
        EXPECT_EQ(test::scalar(db(), "SELECT length(value) FROM blobs WHERE key='signature_book'"),
                  std::to_string(write_signature_book(app.identity.viewers.book())->size() + 28));
        EXPECT_EQ(test::scalar(db(), "SELECT length(value) FROM blobs WHERE key='calibration'"),
                  std::to_string(write_calibration(app.identity.calibration)->size() + 28));
        // Moves the exit away from the last answer, so ended_at must come from the moment of
        // closing.
        clock.advance(1s);
        on_exit(app);
        EXPECT_EQ(test::scalar(db(), "SELECT ended_at FROM sessions"), std::to_string(*clock.wall));
        // Everything is in the database file and the log is cut to nothing.
        EXPECT_EQ(log_bytes(), 0u);
    }
    // The next start continues the numbering and loads what was learned.
    App again = start();
    EXPECT_EQ(again.learning.reward_model.n, 3u);
    EXPECT_EQ(again.frame.current_frame_id, 5);
    settle_writes(again);
    EXPECT_EQ(test::scalar(db(), "SELECT COUNT(*) FROM sessions"), "2");
}

TEST_F(StartupTest, DamagedSignatureBookLeavesTheModelLoadedAndNoMessage) {
    grant_consent_before_start();
    {
        App app = start();
        // Nothing here waits for the writes. Destroying the App has to leave them in the database,
        // or the model below would load with n at 0.
        record_like(app);
    }
    // The replacement has 21 bytes, fewer than the 28 that nonce and tag alone take up, so it
    // cannot be unsealed. One unreadable blob must not stop the other artefacts from loading.
    test::query(db(), "UPDATE blobs SET value = X'00112233445566778899AABBCCDDEEFF0011223344' "
                      "WHERE key='signature_book'");
    App app = start();
    EXPECT_EQ(app.learning.reward_model.n, 1u);
    EXPECT_TRUE(app.identity.viewers.book().users.empty());
    EXPECT_EQ(app.status_message, "Local preview ready.");
}

TEST_F(StartupTest, WithoutConsentStoredArtefactsAreNotRead) {
    grant_consent_before_start();
    { App app = start(); record_like(app); }
    // The row is changed by hand so that the sealed artefacts stay in place. A model with n at 0
    // then shows that they were not read, rather than that they were gone.
    test::query(db(), "UPDATE consent SET granted = 0");
    App app = start();
    EXPECT_EQ(app.learning.reward_model.n, 0u);
}

TEST_F(StartupTest, StoreThatCannotOpenIsReported) {
    fs::create_directories(db());  // a directory where the database should be
    App app = start();
    EXPECT_FALSE(storage_of(app).storage_ok());
    EXPECT_TRUE(storage_of(app).encryption_ok());
    // Finding the prefix at position 0 is a starts-with test; the engine's own wording after it is
    // left open.
    EXPECT_EQ(app.status_message.rfind("Storage unavailable: open SQLite: ", 0), 0u) << app.status_message;
    EXPECT_EQ(app.frame.current_frame_id, 1);
    record_like(app);  // keeps learning in memory
    EXPECT_EQ(app.learning.reward_model.n, 1u);
}

TEST_F(StartupTest, FileThatIsNotADatabaseFailsTheSchema) {
    fs::create_directories(home.data_dir());
    // SQLite opens a file without reading it and notices the wrong header when a statement first
    // needs the content. That is why the report names the schema step and not the opening.
    write_file(db(), std::string(4096, 'x'));
    App app = start();
    EXPECT_FALSE(storage_of(app).storage_ok());
    EXPECT_EQ(app.status_message, "Storage unavailable: apply schema: file is not a database");
}

TEST_F(StartupTest, KeyFileOfWrongLengthIsRefusedAndKept) {
    for (std::size_t length : {std::size_t{10}, std::size_t{40}}) {
        fs::create_directories(home.data_dir());
        const std::string content(length, 'k');
        write_file(key_file(), content);
        App app = start();
        EXPECT_FALSE(storage_of(app).encryption_ok());
        EXPECT_EQ(app.status_message, "Encryption unavailable: encryption key has invalid length");
        // A refused key file must not be replaced, since a fresh key could not open what was
        // sealed with the old one.
        EXPECT_EQ(read_file(key_file()), content);
    }
}

TEST_F(StartupTest, BothFailingShowsOnlyTheEncryptionReport) {
    fs::create_directories(db());
    write_file(key_file(), "short");
    App app = start();
    EXPECT_FALSE(storage_of(app).storage_ok());
    EXPECT_FALSE(storage_of(app).encryption_ok());
    EXPECT_EQ(app.status_message, "Encryption unavailable: encryption key has invalid length");
}

TEST_F(StartupTest, WithoutAKeyFramesAndEventsAreStillLogged) {
    grant_consent_before_start();
    write_file(key_file(), "short");
    App app = start();
    record_like(app);
    // Read before settle_writes, so the refusal has to be reported within the call itself.
    // Artefacts need sealing, while session, frame and event rows are stored without a key.
    EXPECT_EQ(app.status_message, "Could not persist model artefacts: encryption unavailable");
    settle_writes(app);
    EXPECT_EQ(test::scalar(db(), "SELECT COUNT(*) FROM events"), "1");
    EXPECT_EQ(test::scalar(db(), "SELECT COUNT(*) FROM blobs"), "0");
    on_exit(app);
    EXPECT_NE(test::scalar(db(), "SELECT ended_at FROM sessions"), "NULL");
}

TEST_F(StartupTest, ConsentWithdrawnDuringTheRunLeavesTheSessionOpen) {
    grant_consent_before_start();
    App app = start();
    // From here on_exit may not write even the closing time, so ended_at stays NULL. Cutting the
    // log back does not depend on consent and still happens.
    ASSERT_TRUE(storage_of(app).withdraw_consent(clock.now_ms()));
    on_exit(app);
    EXPECT_EQ(test::scalar(db(), "SELECT ended_at FROM sessions"), "NULL");
    EXPECT_EQ(log_bytes(), 0u);
}

TEST_F(StartupTest, SecondWindowOnTheDataFolderIsAPreviewThatWritesNothing) {
    grant_consent_before_start();
    const std::string key_before = read_file(key_file());
    {
        App first = start();
        ASSERT_TRUE(storage_of(first).storage_ok());
        // The first window is still alive and holds the lock on the data folder, so this start
        // gets neither store nor key, and consent reads as not granted.
        App second = start();
        EXPECT_EQ(second.status_message, "Storage unavailable: another KOVA window is using the data folder.");
        EXPECT_FALSE(storage_of(second).storage_ok());
        EXPECT_FALSE(storage_of(second).encryption_ok());
        EXPECT_FALSE(storage_of(second).consent_granted());
        EXPECT_EQ(second.frame.current_frame_id, 1);
        clock.advance(500ms);
        record_like(second);  // learned in memory only
        EXPECT_EQ(second.learning.reward_model.n, 1u);
        // Closing the preview must not stop the first window from writing, which the next answer
        // checks.
        on_exit(second);

        record_like(first);
        settle_writes(first);
        // UNION drops duplicates across the three tables, so a single row with the first window's
        // id means the second left no id in them.
        EXPECT_EQ(test::query(db(), "SELECT DISTINCT session_id FROM frames UNION SELECT session_id FROM sessions "
                                    "UNION SELECT session_id FROM events"),
                  (std::vector<std::vector<std::string>>{{first.session.session_id}}));
        EXPECT_EQ(read_file(key_file()), key_before);
    }
    App after = start();  // the lock went with the first window
    EXPECT_TRUE(storage_of(after).storage_ok());
    EXPECT_TRUE(storage_of(after).consent_granted());
}

}  // namespace
}  // namespace kova

namespace kova {
namespace {

using namespace std::chrono_literals;

// The check of a long log runs beside the window: start-up does not wait for it, the
// presses that need the store are refused meanwhile, the answers given meanwhile wait
// in memory, and once it passes they are written in order.
TEST_F(StartupTest, TheCheckRunsBesideTheWindowAndTheAnswersMeanwhileAreWrittenOnceItPasses) {
    grant_consent_before_start();
    // The 400,000 old rows make the check last long enough to be caught running. Their session id
    // 'old' lets the queries below leave them out, and they add no frames, so numbering still
    // starts at 1.
    test::query(db(), "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400000) "
                      "INSERT INTO events(session_id, frame_id, ts, kind, rt_ms) SELECT 'old', 0, i, 'skip', 1 FROM n");
    App app = start_up(clock.clock());
    // Taken at once, because the check runs at its own pace and may end at some later point in the
    // test.
    const bool checked_later = storage_view(app).checking;
    for (int i = 0; i < 3; ++i) {
        clock.advance(300ms);
        record_like(app);
    }
    // The check may have ended during the three answers, and then their rows may already be there.
    // The refusal is tested just while it is still running.
    if (checked_later && storage_view(app).checking) {
        EXPECT_EQ(test::scalar(db(), "SELECT count(*) FROM events WHERE session_id <> 'old'"), "0");
        export_event_log(app);
        EXPECT_EQ(app.status_message, "The database is still being checked; try again once it has passed.");
    }
    // This waits for the check as well as for the writes, so checking is false right after it.
    settle_writes(app);
    EXPECT_FALSE(storage_view(app).checking);
    EXPECT_TRUE(storage_of(app).consent_granted());
    // The rt_ms values are 300 each, measured when the answers were given, although the rows were
    // written later.
    EXPECT_EQ(test::query(db(), "SELECT frame_id, kind, rt_ms FROM events WHERE session_id <> 'old' ORDER BY event_id"),
              (std::vector<std::vector<std::string>>{{"1", "like", "300"}, {"2", "like", "300"}, {"3", "like", "300"}}));
    EXPECT_EQ(test::scalar(db(), "SELECT count(*) FROM sessions"), "1");
    // Placed last and not fatal, so a check that finished too soon is reported while the results
    // above are still tested.
    EXPECT_TRUE(checked_later) << "the check had ended before start-up did";
}

}  // namespace
}  // namespace kova
