// Answers given while another program holds the database's write lock: they wait in
// order and reach the store, as they were made, once it lets go.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "app/app_on_store.hpp"
#include "app/storage.hpp"
#include "common/path_text.hpp"
#include "app/frame_loop.hpp"
#include "app/long_jobs.hpp"
#include "app/confirm_delete_local_data.hpp"
#include "app/on_exit.hpp"
#include "app/pause_local_learning.hpp"
#include "app/record_response.hpp"
#include "app/session_log.hpp"
#include "store/artefact_samples.hpp"
#include "store/log_copier.hpp"

namespace kova {
namespace {

using namespace store_test;
using Table = std::vector<std::vector<std::string>>;

// A second connection, as another program would open the database, that can hold its
// write lock.
struct OtherProgram {
    sqlite3* db = nullptr;
    explicit OtherProgram(const std::filesystem::path& file) { sqlite3_open(path_text(file).c_str(), &db); }
    ~OtherProgram() { sqlite3_close(db); }
    void run(const std::string& sql) { test::rows(db, sql); }
    void hold() { run("BEGIN IMMEDIATE; INSERT INTO meta VALUES('held', '1');"); }
    void let_go() { run("ROLLBACK"); }
};

// An App with a key on a store whose writes are listed, in the order they reach it,
// in a table of the test's own.
struct BusyApp : AppOnStore {
    OtherProgram other;
    explicit BusyApp(const std::filesystem::path& dir) : AppOnStore(dir), other(dir / "kova.sqlite3") {
        storage_of(app).use_key(test::test_key(1));
        app.frame.shown_at_ms = time.now_ms();
        app.frame.next_frame_id = 8;
        exec(store(), "CREATE TABLE writes(what TEXT);"
                      "CREATE TRIGGER s AFTER INSERT ON sessions BEGIN INSERT INTO writes VALUES('session'); END;"
                      "CREATE TRIGGER f AFTER INSERT ON frames BEGIN INSERT INTO writes VALUES('frame ' || NEW.frame_id); END;"
                      "CREATE TRIGGER e AFTER INSERT ON events BEGIN INSERT INTO writes VALUES('event ' || NEW.frame_id); END;"
                      "CREATE TRIGGER b AFTER INSERT ON blobs BEGIN INSERT INTO writes VALUES(NEW.key); END;"
                      "CREATE TRIGGER u AFTER UPDATE ON blobs BEGIN INSERT INTO writes VALUES(NEW.key); END;");
    }
    // Likes after `ms` on screen each, then waits for the writer to write them or to
    // find the database busy.
    void like(int times, int ms) {
        for (int i = 0; i < times; ++i) {
            time.advance(std::chrono::milliseconds(ms));
            record_like(app);
        }
        settle_writes(app);
    }
    // Waits for the writer to write what waits or to find the database busy, and
    // reports it on the status line.
    void settled() { settle_writes(app); }
    std::chrono::milliseconds timed_update() {
        const auto start = std::chrono::steady_clock::now();
        update_before_panels(app, FrameInput{});
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    }
    Table writes() { return rows(store(), "SELECT what FROM writes ORDER BY rowid"); }
};

constexpr std::int64_t kClockStart = 1700000000000;  // the scripted clock's start

TEST(BusyDatabase, AnswersWaitInOrderAndAreWrittenOnceItLetsGo) {
    TempDir dir;
    BusyApp fx(dir.path);
    fx.other.hold();
    fx.like(3, 300);

    // Session, frames 7 to 10, three events and the three artefacts.
    EXPECT_EQ(fx.app.status_message, "The database is busy in another program; 11 rows are waiting to be written.");
    EXPECT_LT(fx.timed_update(), std::chrono::milliseconds(100));
    EXPECT_EQ(fx.app.status_message, "The database is busy in another program; 11 rows are waiting to be written.");
    EXPECT_EQ(fx.writes(), Table{});

    fx.other.let_go();
    fx.time.advance(std::chrono::milliseconds(1000));  // later writes keep the times they were made at
    fx.settled();
    EXPECT_EQ(fx.app.status_message, "Logging resumed: 11 waiting rows were written.");
    EXPECT_EQ(fx.writes(),
              (Table{{"session"}, {"frame 7"}, {"event 7"}, {"frame 8"}, {"event 8"}, {"frame 9"}, {"event 9"},
                     {"reward_model"}, {"signature_book"}, {"calibration"}, {"frame 10"}}));
    const std::string t = std::to_string(kClockStart);
    EXPECT_EQ(rows(fx.store(), "SELECT frame_id, ts - " + t + ", kind, rt_ms FROM events ORDER BY event_id"),
              (Table{{"7", "300", "like", "300"}, {"8", "600", "like", "300"}, {"9", "900", "like", "300"}}));
    EXPECT_EQ(rows(fx.store(), "SELECT frame_id, ts - " + t + " FROM frames ORDER BY frame_id"),
              (Table{{"7", "0"}, {"8", "300"}, {"9", "600"}, {"10", "900"}}));
    EXPECT_EQ(scalar(fx.store(), "SELECT started_at FROM sessions"), "1000");

    // Nothing waits any more: the next answer is written at once, the book not again.
    fx.like(1, 300);
    EXPECT_EQ(fx.app.status_message, "Logging resumed: 11 waiting rows were written.");
    const Table writes = fx.writes();
    EXPECT_EQ(Table(writes.begin() + 11, writes.end()),
              (Table{{"event 10"}, {"reward_model"}, {"calibration"}, {"frame 11"}}));
}

// While rows wait, every update tries them again; a try that finds the database
// still held gives up at once rather than waiting out the busy timeout, so updates
// keep the picture's pace. (The quickest of a few updates, against the quickest with
// nothing waiting: a busy wait would add at least the 25 ms timeout to every one.)
TEST(BusyDatabase, UpdatesWhileItStaysBusyDoNotWaitForTheLock) {
    TempDir dir;
    BusyApp fx(dir.path);
    const auto quickest_update = [&fx] {
        std::chrono::milliseconds quickest = std::chrono::milliseconds::max();
        for (int i = 0; i < 5; ++i) quickest = std::min(quickest, fx.timed_update());
        return quickest;
    };
    fx.other.hold();
    fx.like(1, 300);
    const std::chrono::milliseconds held = quickest_update();
    EXPECT_EQ(fx.writes(), Table{});
    fx.other.let_go();
    fx.settled();
    EXPECT_EQ(fx.app.status_message, "Logging resumed: 7 waiting rows were written.");
    EXPECT_LT(held - quickest_update(), std::chrono::milliseconds(15));
}

TEST(BusyDatabase, AFullQueueKeepsTheOldestAndSaysLoggingStopped) {
    TempDir dir;
    BusyApp fx(dir.path);
    storage_of(fx.app).begin_recording(4);
    fx.other.hold();
    fx.like(3, 300);
    // Session, frame 7, its event and frame 8 fit; the later events and frames do not.
    EXPECT_EQ(fx.app.status_message,
              "The database is busy in another program and logging has stopped: 7 rows are waiting to be written, "
              "and newer rows are not kept.");
    fx.other.let_go();
    fx.settled();
    EXPECT_EQ(fx.app.status_message,
              "Logging resumed: 7 waiting rows were written; 4 newer rows were lost while logging had stopped.");
    // The artefacts, the latest ones, go after every row kept.
    EXPECT_EQ(fx.writes(), (Table{{"session"}, {"frame 7"}, {"event 7"}, {"frame 8"}, {"reward_model"},
                                  {"signature_book"}, {"calibration"}}));
}

TEST(BusyDatabase, AWaitingRowThatFailsOtherwiseIsReportedAsToday) {
    TempDir dir;
    BusyApp fx(dir.path);
    fx.other.hold();
    fx.like(1, 300);
    // The other program leaves a database that refuses events.
    fx.other.run("CREATE TRIGGER refuse BEFORE INSERT ON events BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;"
                 "COMMIT;");
    fx.settled();
    EXPECT_EQ(fx.app.status_message, "Could not log event: database or disk is full");
    EXPECT_EQ(fx.writes(), (Table{{"session"}, {"frame 7"}, {"reward_model"}, {"signature_book"}, {"calibration"},
                                  {"frame 8"}}));
    EXPECT_FALSE(storage_of(fx.app).recorder()->report().busy);
}

TEST(BusyDatabase, ClosingWhileItStaysBusyGivesUpPromptly) {
    TempDir dir;
    BusyApp fx(dir.path);
    fx.like(1, 300);
    fx.other.hold();
    fx.like(1, 300);
    const auto start = std::chrono::steady_clock::now();
    on_exit(fx.app);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    fx.other.let_go();
    // What was written before the lock stays; what waited (the end among it) is lost.
    EXPECT_EQ(scalar(fx.store(), "SELECT count(*) FROM events"), "1");
    EXPECT_EQ(scalar(fx.store(), "SELECT ended_at IS NULL FROM sessions"), "1");
}

// The report of a full queue counts a single lost row as one.
TEST(BusyDatabase, AFullQueueThatLosesOneRowSaysSo) {
    TempDir dir;
    BusyApp fx(dir.path);
    storage_of(fx.app).begin_recording(3);
    fx.other.hold();
    fx.like(1, 300);
    fx.other.let_go();
    fx.settled();
    EXPECT_EQ(fx.app.status_message,
              "Logging resumed: 6 waiting rows were written; 1 newer row was lost while logging had stopped.");
}

// Once the other program lets go, new answers go behind the rows that waited, never
// before them.
TEST(BusyDatabase, ANewWriteNeverOvertakesTheWaitingRows) {
    TempDir dir;
    BusyApp fx(dir.path);
    fx.other.hold();
    fx.like(1, 300);
    fx.other.let_go();
    fx.like(1, 300);
    Table rows_only;
    for (const auto& write : fx.writes())
        if (write[0].rfind("frame", 0) == 0 || write[0].rfind("event", 0) == 0 || write[0] == "session")
            rows_only.push_back(write);
    EXPECT_EQ(rows_only, (Table{{"session"}, {"frame 7"}, {"event 7"}, {"frame 8"}, {"event 8"}, {"frame 9"}}));
}

// A pause while rows wait writes them first; while the database stays busy it cannot
// withdraw consent either, so learning stays on with every row, and its report is not
// replaced by the routine one at the next updates.
TEST(BusyDatabase, APauseWritesTheWaitingRowsFirstOrKeepsThemAndSaysSo) {
    TempDir dir;
    BusyApp fx(dir.path);
    fx.other.hold();
    fx.like(2, 300);
    pause_local_learning(fx.app);
    const std::string refused = "Could not update consent: database is locked";
    EXPECT_EQ(fx.app.status_message, refused);
    ASSERT_TRUE(storage_of(fx.app).consent_granted());
    fx.time.advance(std::chrono::milliseconds(500));
    fx.timed_update();
    fx.settled();
    EXPECT_EQ(fx.app.status_message, refused);
    fx.time.advance(std::chrono::milliseconds(2000));
    fx.timed_update();
    fx.settled();
    EXPECT_EQ(fx.app.status_message.rfind("The database is busy in another program; ", 0), 0u) << fx.app.status_message;
    EXPECT_EQ(fx.writes(), Table{});

    fx.other.let_go();
    pause_local_learning(fx.app);
    EXPECT_EQ(fx.app.status_message, "Local learning paused. Existing data remains until deleted.");
    EXPECT_FALSE(storage_of(fx.app).consent_granted());
    EXPECT_EQ(scalar(fx.store(), "SELECT count(*) FROM events WHERE kind = 'like'"), "2");
    EXPECT_EQ(scalar(fx.store(), "SELECT granted FROM consent"), "0");
}

// While rows wait for the other program's write lock a deletion deletes nothing and
// says how many rows wait; they are written in order once it lets go, and the
// failure's report stays readable against the routine ones for a while.
TEST(BusyDatabase, ADeletionWhileRowsWaitDeletesNothingAndKeepsThem) {
    struct Case {
        int likes;  // 0: a single waiting event
        const char* status;
        const char* likes_stored;  // after the lock, with the like written before it
    };
    const Case cases[] = {
        {0,
         "Could not delete data: the database is busy in another program, so nothing was deleted, and the 1 row "
         "waiting to be written stays",
         "2"},
        {1,
         "Could not delete data: the database is busy in another program, so nothing was deleted, and the 4 rows "
         "waiting to be written stay",
         "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.likes);
        TempDir dir;
        BusyApp fx(dir.path);
        fx.like(1, 300);
        fx.other.hold();
        if (c.likes == 0) {
            storage_of(fx.app).recorder()->record_event(fx.app.session.session_id, 8, kClockStart + 400,
                                                        EventKind::Like, 100);
            fx.settled();
        } else {
            fx.like(c.likes, 300);
        }
        ask_to_delete_local_data(fx.app);
        confirm_delete_local_data(fx.app);
        EXPECT_EQ(fx.app.status_message, c.status);
        EXPECT_TRUE(fx.app.panel.confirm_delete);
        EXPECT_TRUE(storage_of(fx.app).consent_granted());
        fx.time.advance(std::chrono::milliseconds(900));
        fx.timed_update();
        fx.settled();
        EXPECT_EQ(fx.app.status_message, c.status);
        fx.other.let_go();
        fx.time.advance(std::chrono::milliseconds(100));
        fx.timed_update();
        fx.settled();
        EXPECT_EQ(fx.app.status_message, c.status);
        EXPECT_EQ(scalar(fx.store(), "SELECT count(*) FROM events WHERE kind = 'like'"), c.likes_stored);
        fx.time.advance(std::chrono::milliseconds(2000));
        fx.timed_update();
        EXPECT_EQ(fx.app.status_message.rfind("Logging resumed: ", 0), 0u) << fx.app.status_message;
        EXPECT_EQ(scalar(fx.store(), "SELECT count(*) FROM sessions"), "1");
    }
}

// Another program reading the database (a backup tool's open read): the deletion
// deletes everything and withdraws consent, no row is written after it, and the log
// the reader keeps is cleared as soon as it lets go, each step said on the status line.
TEST(BusyDatabase, ADeletionUnderALiveReaderDeletesEverythingAndClearsTheLogLater) {
    TempDir dir;
    BusyApp fx(dir.path);
    fx.like(3, 300);
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path_text(dir / "kova.sqlite3").c_str(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM frames;", nullptr, nullptr, nullptr), SQLITE_OK);
    confirm_delete_local_data(fx.app);
    wait_for_long_job(fx.app);
    EXPECT_EQ(fx.app.status_message,
              "Local data deleted; another program is reading the database, so the deleted rows stay in its "
              "write-ahead log until that program lets go, and are cleared then.");
    EXPECT_FALSE(storage_of(fx.app).consent_granted());
    for (int i = 0; i < 3; ++i) {
        fx.like(1, 300);
        fx.timed_update();
    }
    for (const char* table : {"sessions", "frames", "events", "blobs", "consent"})
        EXPECT_EQ(scalar(fx.store(), std::string("SELECT count(*) FROM ") + table), "0") << table;
    EXPECT_GT(std::filesystem::file_size(dir / "kova.sqlite3-wal"), 0u);

    sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(reader);
    fx.timed_update();
    EXPECT_EQ(fx.app.status_message,
              "Deleted rows cleared from the write-ahead log too: the other program let go of the database.");
    EXPECT_EQ(std::filesystem::file_size(dir / "kova.sqlite3-wal"), 0u);
}

}  // namespace
}  // namespace kova

namespace kova {
namespace {

using namespace store_test;

// A copy of the write-ahead log that keeps failing is told on the status line once,
// not at every update. (The copier's failure is set by hand, on a copier whose thread
// is stopped so that it stays: a checkpoint fails for real only on a failing disk.)
TEST(LogCopy, AFailingCopyIsToldOnce) {
    TempDir dir;
    AppOnStore fx(dir.path, /*consent=*/false);
    Store& store = fx.store();
    store.copier.reset(new LogCopier);
    start_log_copier(*store.copier, path_text(store.file));
    stop_log_copier(*store.copier);
    const auto set_failure = [&store](std::string failure) {
        std::lock_guard lock(store.copier->mutex);
        store.copier->failure = std::move(failure);
    };
    set_failure("disk I/O error");
    storage_of(fx.app).begin_recording();
    const std::string told = "The write-ahead log could not be copied into the database, so it keeps growing: disk I/O error";
    std::vector<std::string> statuses;
    for (int i = 0; i < 4; ++i) {
        fx.app.status_message = "Local preview ready.";
        fx.time.advance(std::chrono::milliseconds(300));
        record_like(fx.app);
        storage_of(fx.app).keep_log_short(1);
        settle_writes(fx.app);
        statuses.push_back(fx.app.status_message);
    }
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), told), 1) << ::testing::PrintToString(statuses);
    EXPECT_EQ(statuses.front(), told);
}

TEST(LogCopy, AFailureIsToldAgainOnlyAfterACopyThatWorked) {
    TempDir dir;
    Store store = open_store(dir.path);
    EXPECT_EQ(store.unreported_copy_failure(), std::nullopt);
    store.own_copy_failure = "database or disk is full";
    EXPECT_EQ(store.unreported_copy_failure(), std::optional<std::string>("database or disk is full"));
    EXPECT_EQ(store.unreported_copy_failure(), std::nullopt);
    store.own_copy_failure.clear();
    EXPECT_EQ(store.unreported_copy_failure(), std::nullopt);
    store.own_copy_failure = "database or disk is full";
    EXPECT_EQ(store.unreported_copy_failure(), std::optional<std::string>("database or disk is full"));
}

}  // namespace
}  // namespace kova
