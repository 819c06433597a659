// The recorder's writer thread: writes reach the store in the order they were handed
// over, handing them over never waits for the disk, and what failed comes back as
// values with their kind.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <string>
#include <thread>

#include "app/recorder.hpp"
#include "store/artefact_samples.hpp"
#include "store/store_fixture.hpp"

namespace kova {
namespace {

using namespace store_test;
using namespace std::chrono_literals;

// slow(ms): waits `ms` milliseconds, as a slow disk makes a statement wait.
void slow(sqlite3_context* context, int, sqlite3_value** argv) {
    std::this_thread::sleep_for(std::chrono::milliseconds(sqlite3_value_int(argv[0])));
    sqlite3_result_null(context);
}

// A store whose writes are listed, in the order they reach it, in a table of the
// test's own; every write takes `write_ms` more.
Store listed_store(const std::filesystem::path& dir, int write_ms = 0) {
    Store store = open_store(dir);
    exec(store, "CREATE TABLE writes(what TEXT);"
                "CREATE TRIGGER s AFTER INSERT ON sessions BEGIN INSERT INTO writes VALUES('session ' || NEW.session_id); END;"
                "CREATE TRIGGER f AFTER INSERT ON frames BEGIN INSERT INTO writes VALUES('frame ' || NEW.frame_id); END;"
                "CREATE TRIGGER e AFTER INSERT ON events BEGIN INSERT INTO writes VALUES(NEW.kind || ' ' || NEW.frame_id); END;"
                "CREATE TRIGGER u AFTER UPDATE ON sessions BEGIN INSERT INTO writes VALUES('end ' || NEW.ended_at); END;"
                "CREATE TRIGGER b AFTER INSERT ON blobs BEGIN INSERT INTO writes VALUES(NEW.key); END;"
                "CREATE TRIGGER c AFTER UPDATE ON blobs BEGIN INSERT INTO writes VALUES(NEW.key); END;");
    if (write_ms > 0) {
        sqlite3_create_function(store.db.get(), "slow", 1, SQLITE_UTF8, nullptr, slow, nullptr, nullptr);
        const std::string wait = " BEGIN SELECT slow(" + std::to_string(write_ms) + "); END;";
        for (const char* table : {"sessions", "frames", "events", "blobs"}) {
            exec(store, std::string("CREATE TEMP TRIGGER slow_") + table + " BEFORE INSERT ON main." + table + wait);
        }
    }
    return store;
}

Rows listed(Recorder& recorder) { return rows(recorder.store(), "SELECT what FROM writes ORDER BY rowid"); }

// The writes of one answer: its frame, its event and the save.
void answer(Recorder& recorder, std::int64_t frame_id, EventKind kind) {
    recorder.record_frame("s", frame_id, 100 * frame_id, neutral_latent(), FrameFeatures{}, Mode::ColdStart);
    recorder.record_event("s", frame_id, 100 * frame_id + 50, kind, 50);
    ASSERT_TRUE(recorder.record_artefacts(test::test_key(1), RewardModel::make_new(), SignatureBook{}, 0,
                                          Calibration{}));
}

TEST(Writer, WritesReachTheStoreInTheOrderTheyWereHandedOver) {
    TempDir dir;
    Recorder recorder(listed_store(dir.path));
    recorder.record_session("s", 10, Mode::Entertainment);
    answer(recorder, 1, EventKind::Like);
    recorder.settle();  // else the second save may replace the first, still waiting
    answer(recorder, 2, EventKind::Skip);
    recorder.record_session_end("s", 999);
    recorder.settle();
    // The book goes with the first save only; each save follows the rows before it.
    EXPECT_EQ(listed(recorder),
              (Rows{{"session s"}, {"frame 1"}, {"like 1"}, {"reward_model"}, {"signature_book"}, {"calibration"},
                    {"frame 2"}, {"skip 2"}, {"reward_model"}, {"calibration"}, {"end 999"}}));
    EXPECT_EQ(rows(recorder.store(), "SELECT frame_id, ts, kind, rt_ms FROM events ORDER BY event_id"),
              (Rows{{"1", "150", "like", "50"}, {"2", "250", "skip", "50"}}));
    const WriterReport report = recorder.report();
    EXPECT_TRUE(report.failures.empty());
    EXPECT_FALSE(report.busy);
}

// However long each write takes, handing it over does not wait for it; while the
// writer is behind, a later save replaces a waiting one, after the rows before it.
TEST(Writer, HandingOverNeverWaitsForASlowDisk) {
    TempDir dir;
    Recorder recorder(listed_store(dir.path, 80));
    const auto start = std::chrono::steady_clock::now();
    recorder.record_session("s", 10, Mode::ColdStart);
    for (std::int64_t frame = 1; frame <= 4; ++frame) answer(recorder, frame, EventKind::Timeout);
    const auto handed = std::chrono::steady_clock::now() - start;
    // Thirteen writes of at least 80 ms each were handed over in a small part of one.
    EXPECT_LT(handed, 40ms);
    recorder.settle();
    EXPECT_EQ(rows(recorder.store(), "SELECT what FROM writes WHERE what NOT IN "
                                     "('reward_model', 'signature_book', 'calibration') ORDER BY rowid"),
              (Rows{{"session s"}, {"frame 1"}, {"timeout 1"}, {"frame 2"}, {"timeout 2"}, {"frame 3"}, {"timeout 3"},
                    {"frame 4"}, {"timeout 4"}}));
    // The latest save, the book with it, comes last.
    const Rows writes = listed(recorder);
    ASSERT_GE(writes.size(), 12u);
    EXPECT_EQ(Rows(writes.end() - 4, writes.end()),
              (Rows{{"timeout 4"}, {"reward_model"}, {"signature_book"}, {"calibration"}}));
}

// A write that fails comes back as a value, with its status prefix and its kind, and
// the writes behind it go on; the frames of a session whose row failed wait for it.
TEST(Writer, FailuresComeBackAsValuesAndTheRestGoOn) {
    TempDir dir;
    Store store = listed_store(dir.path);
    exec(store, "CREATE TRIGGER refuse_sessions BEFORE INSERT ON sessions WHEN NEW.session_id = 'bad' "
                "BEGIN SELECT RAISE(ABORT, 'sessions are closed'); END;"
                "CREATE TRIGGER refuse_events BEFORE INSERT ON events WHEN NEW.rt_ms < 0 "
                "BEGIN SELECT RAISE(ABORT, 'no negative times'); END;");
    Recorder recorder(std::move(store));
    recorder.record_session("bad", 1, Mode::ColdStart);
    recorder.record_frame("bad", 1, 2, neutral_latent(), FrameFeatures{}, Mode::ColdStart);
    recorder.record_event("bad", 1, 3, EventKind::Like, 4);
    recorder.record_session("s", 5, Mode::ColdStart);
    recorder.record_frame("s", 2, 6, neutral_latent(), FrameFeatures{}, Mode::ColdStart);
    recorder.record_event("s", 2, 7, EventKind::Skip, -1);
    recorder.record_event("s", 2, 8, EventKind::Like, 9);
    EXPECT_FALSE(recorder.record_artefacts(std::nullopt, RewardModel::make_new(), SignatureBook{}, 0, Calibration{}));
    recorder.settle();

    const WriterReport report = recorder.report();
    ASSERT_EQ(report.failures.size(), 2u);
    EXPECT_EQ(report.failures[0].status_prefix, "Could not create session: ");
    EXPECT_EQ(report.failures[0].error.text(), "sessions are closed");
    EXPECT_EQ(report.failures[0].session_id, "bad");
    EXPECT_EQ(report.failures[1].status_prefix, "Could not log event: ");
    EXPECT_EQ(report.failures[1].error.text(), "no negative times");
    EXPECT_NE(report.failures[1].error.kind, ErrorKind::busy);
    EXPECT_EQ(listed(recorder), (Rows{{"like 1"}, {"session s"}, {"frame 2"}, {"like 2"}}));
    // Reported once.
    EXPECT_TRUE(recorder.report().failures.empty());
}

// Ending the recorder writes what it was handed before it gives the store back.
TEST(Writer, FinishingWritesWhatWasHandedOver) {
    TempDir dir;
    Recorder recorder(listed_store(dir.path, 20));
    recorder.record_session("s", 10, Mode::ColdStart);
    for (std::int64_t frame = 1; frame <= 3; ++frame) answer(recorder, frame, EventKind::Like);
    recorder.record_session_end("s", 77);
    Store store = std::move(recorder).finish();
    EXPECT_EQ(scalar(store, "SELECT count(*) FROM events"), "3");
    EXPECT_EQ(scalar(store, "SELECT ended_at FROM sessions"), "77");
}

}  // namespace
}  // namespace kova
