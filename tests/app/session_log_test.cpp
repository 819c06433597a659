/*
 * Drives log_session, log_frame and log_event against a database and checks the rows, written
 * flags and status messages they leave. The three build on one another: an event brings its frame
 * and a frame its session, so a test may begin at whichever level it needs. Results are read after
 * settle_writes, which is why the calls come in pairs. Failures are forced inside the database, by
 * an aborting trigger or a dropped table, so the reported text is the engine's own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/app_on_store.hpp"
#include "app/storage.hpp"
#include "app/session_log.hpp"

namespace kova {
namespace {

using namespace store_test;

// Makes every insert into `table` fail with `message`, as the engine reports it.
void refuse_inserts(Store& store, const std::string& table, const std::string& message) {
    // The trigger carries the table's name so that allow_inserts can find it again; refusing the
    // same table twice without allowing it in between fails on the duplicate name. The message
    // lands inside a quoted SQL string and must not contain a single quote.
    exec(store, "CREATE TRIGGER refuse_" + table + " BEFORE INSERT ON " + table + " BEGIN SELECT RAISE(ABORT, '" +
                    message + "'); END;");
}
void allow_inserts(Store& store, const std::string& table) { exec(store, "DROP TRIGGER refuse_" + table); }

std::string count(Store& store, const std::string& table) { return scalar(store, "SELECT count(*) FROM " + table); }

TEST(StartSession, GivesAFreshIdAndResetsTheSessionState) {
    App app;
    test::ScriptedClock time;
    app.clock = time.clock();
    app.session.session_id = "old";
    app.frame.current_frame_id = 12;
    storage_of(app).mark_session_written("old");
        storage_of(app).mark_frame_written(12);
    // Proves that the stale state took hold. Without it the frame_logged check after start_session
    // could pass although nothing had been cleared.
    ASSERT_TRUE(frame_logged(app));
    app.session.session_stats.likes = 3;
    app.session.session_stats.last_like_ms = 99;
    app.session.session_stats.rt_sum = 5.0;
    app.session.session_stats.frames_since_like = 4;

    start_session(app, 4242);
    EXPECT_EQ(app.session.session_id.size(), 36u);
    // In the 36-character UUID text the third group starts at index 8 + 1 + 4 + 1 = 14 and holds
    // the version digit, 4 for a random id. The fourth starts at 14 + 4 + 1 = 19, and its first
    // digit is 8, 9, a or b.
    EXPECT_EQ(app.session.session_id[14], '4');
    EXPECT_NE(std::string("89ab").find(app.session.session_id[19]), std::string::npos);
    EXPECT_EQ(app.session.started_at_ms, 4242);
    EXPECT_EQ(app.frame.shown_at_ms, 4242);
    EXPECT_EQ(app.frame.shown_instant, app.clock.monotonic());
    EXPECT_EQ(app.frame.current_frame_id, 0);
    EXPECT_FALSE(session_logged(app));
    EXPECT_FALSE(frame_logged(app));
    EXPECT_EQ(app.session.session_stats.likes, 0u);
    EXPECT_FALSE(app.session.session_stats.last_like_ms);
    EXPECT_EQ(app.session.session_stats.rt_sum, 0.0);
    EXPECT_EQ(app.session.session_stats.frames_since_like, 0u);
    EXPECT_EQ(app.session.session_stats.session_start_ms, 4242);
    EXPECT_EQ(app.session.session_stats.last_activity_ms, 4242);

    const std::string first = app.session.session_id;
    start_session(app, 5000);
    EXPECT_NE(app.session.session_id, first);
}

TEST(SessionLog, WithoutConsentNothingIsWritten) {
    TempDir dir;
    AppOnStore fx(dir.path, /*consent=*/false);
    fx.app.status_message = "untouched";
    log_session(fx.app);
    settle_writes(fx.app);
    log_frame(fx.app);
    settle_writes(fx.app);
    // With consent this call would write the session and frame rows too, so it tests the refusal
    // at all three levels at once.
    log_event(fx.app, 2000, EventKind::Like, 10);
    settle_writes(fx.app);
    for (const char* table : {"sessions", "frames", "events"}) EXPECT_EQ(count(fx.store(), table), "0") << table;
    EXPECT_FALSE(session_logged(fx.app));
    EXPECT_FALSE(frame_logged(fx.app));
    EXPECT_EQ(fx.app.status_message, "untouched");
}

TEST(SessionLog, SessionRowIsWrittenOnceWithTheModeAtThatTime) {
    TempDir dir;
    AppOnStore fx(dir.path);
    fx.app.learning.mode = Mode::Entertainment;
    log_session(fx.app);
    settle_writes(fx.app);
    // The mode changes between the two calls, so an update of the row or a second insert would
    // show up as identity-probe below.
    fx.app.learning.mode = Mode::IdentityProbe;
    log_session(fx.app);
    settle_writes(fx.app);
    EXPECT_TRUE(session_logged(fx.app));
    EXPECT_EQ(rows(fx.store(), "SELECT session_id, mode, started_at, ended_at FROM sessions"),
              (Rows{{fx.app.session.session_id, "entertainment", "1000", "NULL"}}));
}

TEST(SessionLog, FrameRowHoldsTheVectorTextsAndIsWrittenOnce) {
    TempDir dir;
    AppOnStore fx(dir.path);
    fx.app.frame.current_latent.fill(0.5f);
    // JSON has no NaN, so this entry is expected as null in the text.
    fx.app.frame.current_latent[0] = std::nanf("");
    // Expected in the shortest form that still names the float, 1e-7; printed as a double it would
    // read 1.0000000116860974e-07.
    fx.app.frame.current_latent[1] = 1e-7f;
    fx.app.frame.current_features.fill(0.25f);
    fx.app.frame.current_features[11] = 1.0f;
    fx.app.learning.mode = Mode::IdentityProbe;

    log_frame(fx.app);
    settle_writes(fx.app);
    log_frame(fx.app);
    settle_writes(fx.app);
    EXPECT_TRUE(session_logged(fx.app));
    EXPECT_TRUE(frame_logged(fx.app));
    EXPECT_EQ(count(fx.store(), "sessions"), "1");
    std::string expected_latent = "[null,1e-7";
    for (int i = 0; i < 22; ++i) expected_latent += ",0.5";
    expected_latent += "]";
    EXPECT_EQ(rows(fx.store(), "SELECT frame_id, session_id, ts, latent, frame_feat, mode FROM frames"),
              (Rows{{"7", fx.app.session.session_id, "1200", expected_latent,
                     "[0.25,0.25,0.25,0.25,0.25,0.25,0.25,0.25,0.25,0.25,0.25,1.0]", "identity-probe"}}));
}

TEST(SessionLog, EventWritesItsFrameAndSessionFirst) {
    TempDir dir;
    AppOnStore fx(dir.path);
    log_event(fx.app, 1550, EventKind::Like, 350);
    settle_writes(fx.app);
    log_event(fx.app, 1600, EventKind::ToEntertainment, 0);
    settle_writes(fx.app);
    EXPECT_EQ(count(fx.store(), "sessions"), "1");
    EXPECT_EQ(count(fx.store(), "frames"), "1");
    // The rt_ms argument is stored as given, and a zero stays 0 instead of turning into NULL.
    // ToEntertainment is stored under the name entertainment.
    EXPECT_EQ(rows(fx.store(), "SELECT session_id, frame_id, ts, kind, rt_ms FROM events ORDER BY event_id"),
              (Rows{{fx.app.session.session_id, "7", "1550", "like", "350"},
                    {fx.app.session.session_id, "7", "1600", "entertainment", "0"}}));
}

TEST(SessionLog, FailedSessionInsertSkipsFramesButKeepsEventsAndIsRetried) {
    TempDir dir;
    AppOnStore fx(dir.path);
    refuse_inserts(fx.store(), "sessions", "sessions are closed");

    log_session(fx.app);
    settle_writes(fx.app);
    EXPECT_FALSE(session_logged(fx.app));
    EXPECT_EQ(fx.app.status_message, "Could not create session: sessions are closed");

    // Cleared so that the same message below must come from log_event trying the session again.
    fx.app.status_message.clear();
    log_event(fx.app, 1300, EventKind::Skip, 40);
    settle_writes(fx.app);
    EXPECT_EQ(fx.app.status_message, "Could not create session: sessions are closed");
    EXPECT_FALSE(frame_logged(fx.app));
    EXPECT_EQ(count(fx.store(), "frames"), "0");
    EXPECT_EQ(count(fx.store(), "events"), "1");

    allow_inserts(fx.store(), "sessions");
    log_frame(fx.app);
    settle_writes(fx.app);
    EXPECT_TRUE(session_logged(fx.app));
    EXPECT_TRUE(frame_logged(fx.app));
    // The late row keeps the session's own start of 1000, not the time of the retry.
    EXPECT_EQ(scalar(fx.store(), "SELECT started_at FROM sessions"), "1000");
    EXPECT_EQ(count(fx.store(), "frames"), "1");
}

TEST(SessionLog, MissingTableIsReportedWithTheEnginesMessage) {
    TempDir dir;
    AppOnStore fx(dir.path);
    exec(fx.store(), "DROP TABLE sessions");
    // Here SQLite rejects the statement while preparing it, before a row is tried, and its text
    // still arrives behind the same prefix as a refused insert.
    log_session(fx.app);
    settle_writes(fx.app);
    EXPECT_EQ(fx.app.status_message, "Could not create session: no such table: sessions");
}

TEST(SessionLog, FailedFrameInsertIsReportedAndRetriedByALaterEvent) {
    TempDir dir;
    AppOnStore fx(dir.path);
    refuse_inserts(fx.store(), "frames", "frames are closed");

    log_frame(fx.app);
    settle_writes(fx.app);
    EXPECT_TRUE(session_logged(fx.app));
    EXPECT_FALSE(frame_logged(fx.app));
    EXPECT_EQ(fx.app.status_message, "Could not log frame: frames are closed");

    log_event(fx.app, 1210, EventKind::Like, 10);
    settle_writes(fx.app);
    EXPECT_EQ(fx.app.status_message, "Could not log frame: frames are closed");
    EXPECT_EQ(count(fx.store(), "events"), "1");

    allow_inserts(fx.store(), "frames");
    // The event is new but the frame is the same, so the end result is two events and one frame
    // row.
    log_event(fx.app, 1220, EventKind::Like, 20);
    settle_writes(fx.app);
    EXPECT_TRUE(frame_logged(fx.app));
    EXPECT_EQ(count(fx.store(), "frames"), "1");
    EXPECT_EQ(count(fx.store(), "events"), "2");
}

TEST(SessionLog, FailedEventInsertIsReported) {
    TempDir dir;
    AppOnStore fx(dir.path);
    refuse_inserts(fx.store(), "events", "events are closed");
    log_event(fx.app, 3400, EventKind::Timeout, 2200);
    settle_writes(fx.app);
    // The event goes in last, so its failure leaves the frame row written and marked.
    EXPECT_TRUE(frame_logged(fx.app));
    EXPECT_EQ(fx.app.status_message, "Could not log event: events are closed");
    EXPECT_EQ(count(fx.store(), "events"), "0");
}

}  // namespace
}  // namespace kova
