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
#include "app/on_exit.hpp"
#include "app/record_response.hpp"
#include "app/session_log.hpp"
#include "store/artefact_samples.hpp"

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

}  // namespace
}  // namespace kova
