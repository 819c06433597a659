/*
 * Runs the store against real database files in temporary folders and checks the outcome with
 * direct SQL on the store's own connection, or in the raw bytes of the database and its log.
 * Failures are provoked from outside the store's calls, by dropping or rebuilding its tables, or
 * by a second SQLite connection that holds a write lock or an open read. The folder is declared
 * before the store in each test that has both, so the store is destroyed first. Where a test opens
 * the database twice, an inner scope closes the first store before the second one starts.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/path_text.hpp"
#include "store/log_copier.hpp"
#include "store/store.hpp"
#include "store_fixture.hpp"

namespace kova {
namespace {

using namespace store_test;

TEST(StoreOpen, CreatesTheSchemaInWalMode) {
    TempDir dir;
    Store store = open_store(dir.path);
    // SQLite's own objects are left out, such as the sequence table that AUTOINCREMENT brings
    // along. Rowid order is the order of creation, so rearranging the schema's statements fails
    // this check too.
    EXPECT_EQ(rows(store, "SELECT type, name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY rowid"),
              (Rows{{"table", "sessions"},
                    {"table", "frames"},
                    {"index", "idx_frames_session"},
                    {"table", "events"},
                    {"index", "idx_events_frame"},
                    {"table", "blobs"},
                    {"table", "consent"},
                    {"table", "meta"}}));
    // frame_id shows no NOT NULL, yet as an INTEGER PRIMARY KEY it cannot hold a null: SQLite
    // assigns a number instead.
    EXPECT_EQ(rows(store, "SELECT name, \"notnull\", pk FROM pragma_table_info('frames') ORDER BY cid"),
              (Rows{{"frame_id", "0", "1"},
                    {"session_id", "1", "0"},
                    {"ts", "1", "0"},
                    {"latent", "1", "0"},
                    {"frame_feat", "1", "0"},
                    {"mode", "1", "0"}}));
    // Without AUTOINCREMENT, SQLite would number from the highest id still in the table and hand
    // out deleted event ids again.
    EXPECT_EQ(scalar(store, "SELECT sql LIKE '%AUTOINCREMENT%' FROM sqlite_master WHERE name='events'"), "1");
    EXPECT_EQ(scalar(store, "PRAGMA journal_mode"), "wal");
    // This setting belongs to the connection and is not stored in the file, so only a query on the
    // store's own connection can show it.
    EXPECT_EQ(scalar(store, "PRAGMA synchronous"), "1");  // NORMAL
}

TEST(StoreOpen, ReopeningKeepsRowsAndTables) {
    TempDir dir;
    {
        Store store = open_store(dir.path);
        ASSERT_TRUE(store.insert_session("s", 5, Mode::ColdStart));
        // Opening must put back a missing table without disturbing the others: meta returns, and
        // the session row written above is still there.
        exec(store, "DROP TABLE meta");
    }
    Store store = open_store(dir.path);
    EXPECT_EQ(scalar(store, "SELECT started_at FROM sessions"), "5");
    EXPECT_EQ(scalar(store, "SELECT count(*) FROM sqlite_master WHERE name='meta'"), "1");
}

TEST(StoreOpen, DirectoryInPlaceOfTheFileIsAnOpenFailure) {
    TempDir dir;
    std::filesystem::create_directory(dir / "kova.sqlite3");
    auto store = Store::open(dir / "kova.sqlite3");
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error().text(), "open SQLite: unable to open database file");
    EXPECT_EQ(store.error().kind, ErrorKind::refused);
}

// Opening does not create the folder; that has to be there beforehand.
TEST(StoreOpen, MissingFolderIsAnOpenFailure) {
    TempDir dir;
    auto store = Store::open(dir / "absent" / "kova.sqlite3");
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error().text(), "open SQLite: unable to open database file");
    EXPECT_EQ(store.error().kind, ErrorKind::refused);
}

// SQLite opens a file without reading it, so the bad header only comes to light once a statement
// runs. That is why the message starts with "apply schema" and the kind is damaged, where a path
// that cannot be opened gives "open SQLite" and refused.
TEST(StoreOpen, FileThatIsNotADatabaseFailsTheSchema) {
    TempDir dir;
    std::ofstream(dir / "kova.sqlite3") << std::string(4096, 'x');
    auto store = Store::open(dir / "kova.sqlite3");
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error().text(), "apply schema: file is not a database");
    EXPECT_EQ(store.error().kind, ErrorKind::damaged);
}

struct ConsentCase {
    const char* value;  // SQL literal for the granted column, nullptr for no row
    bool granted;
};

// Consent counts only when the stored value is a non-zero integer that fits 32 bits. 2147483647
// grants and 2147483648 does not; the text '1' and the real 1.0 are refused although they look
// like a one. A missing row means no.
TEST(StoreConsent, ReadingRules) {
    const ConsentCase cases[] = {
        {"1", true},           {"5", true},       {"-1", true},     {"2147483647", true},
        {"0", false},          {"'yes'", false},  {"'1'", false},   {"NULL", false},
        {"2147483648", false}, {"-2147483649", false}, {"1.0", false}, {"x'01'", false},
        {nullptr, false},
    };
    for (const auto& c : cases) {
        TempDir dir;
        Store store = open_store(dir.path);
        if (c.value) {
            // A table without NOT NULL so that every stored type can be tried.
            exec(store, "DROP TABLE consent; CREATE TABLE consent(id INTEGER PRIMARY KEY, granted, ts)");
            // The column was declared without a type, so SQLite converts nothing and '1' stays
            // text.
            exec(store, std::string("INSERT INTO consent VALUES (1, ") + c.value + ", 0)");
        }
        EXPECT_EQ(store.read_consent(), c.granted) << (c.value ? c.value : "no row");
    }
}

// read_consent has no way to report an error: a failed read gives the same answer as a refusal, so
// a broken table can never pass for consent.
TEST(StoreConsent, ReadFailureIsNotGranted) {
    TempDir dir;
    Store store = open_store(dir.path);
    exec(store, "DROP TABLE consent");
    EXPECT_FALSE(store.read_consent());
}

TEST(StoreConsent, SaveInsertsThenUpdatesTheOneRow) {
    TempDir dir;
    Store store = open_store(dir.path);
    ASSERT_TRUE(store.save_consent(true, 100));
    EXPECT_TRUE(store.read_consent());
    ASSERT_TRUE(store.save_consent(false, 200));
    EXPECT_FALSE(store.read_consent());
    // The second save changes the row with id 1 in place, time included. The type is checked
    // because read_consent would take a stored text or real for a refusal.
    EXPECT_EQ(rows(store, "SELECT id, granted, typeof(granted), ts FROM consent"),
              (Rows{{"1", "0", "integer", "200"}}));
}

// The result is the highest id, not the latest one inserted: 500 followed by 3 still gives 500. An
// empty table gives 0. These frames are accepted although no session "s" was ever inserted.
TEST(StoreFrames, MaxFrameId) {
    TempDir dir;
    Store store = open_store(dir.path);
    EXPECT_EQ(store.max_frame_id().value(), 0);
    ASSERT_TRUE(store.insert_frame("s", 500, 1, neutral_latent(), FrameFeatures{}, Mode::ColdStart));
    ASSERT_TRUE(store.insert_frame("s", 3, 1, neutral_latent(), FrameFeatures{}, Mode::ColdStart));
    EXPECT_EQ(store.max_frame_id().value(), 500);
    exec(store, "DROP TABLE frames");
    // A failed query must come back as an error, since a plain 0 could not be told from an empty
    // table.
    auto failed = store.max_frame_id();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), "no such table: frames");
}

// The row helper returns every column as text, so a number stored as text would look the same. The
// typeof columns are what tell them apart.
TEST(StoreRows, InsertsBindTheStatedTypes) {
    TempDir dir;
    Store store = open_store(dir.path);
    ASSERT_TRUE(store.insert_session("a-b", 1700000000123, Mode::Entertainment));
    Latent latent = neutral_latent();
    // Two values whose texts are easy to get wrong: one needs an exponent, the other has no JSON
    // number and must be stored as null inside the array.
    latent[0] = 1e-7f;
    latent[1] = std::nanf("");
    FrameFeatures features{};
    // The last feature is the one set, so a text that is cut short or shifted shows up in the
    // comparison.
    features[11] = 1.0f;
    ASSERT_TRUE(store.insert_frame("a-b", 9, 1700000000200, latent, features, Mode::IdentityProbe));
    ASSERT_TRUE(store.insert_event("a-b", 9, 1700000000300, EventKind::Like, 100));
    ASSERT_TRUE(store.end_session("a-b", 1700000000999));
    EXPECT_EQ(rows(store, "SELECT session_id, typeof(session_id), mode, started_at, typeof(started_at), ended_at "
                          "FROM sessions"),
              (Rows{{"a-b", "text", "entertainment", "1700000000123", "integer", "1700000000999"}}));
    EXPECT_EQ(rows(store, "SELECT frame_id, session_id, ts, typeof(ts), latent, typeof(latent), frame_feat, mode "
                          "FROM frames"),
              (Rows{{"9", "a-b", "1700000000200", "integer",
                     "[1e-7,null,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5]",
                     "text", "[0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,1.0]", "identity-probe"}}));
    EXPECT_EQ(rows(store, "SELECT event_id, session_id, frame_id, ts, kind, typeof(kind), rt_ms, typeof(rt_ms) "
                          "FROM events"),
              (Rows{{"1", "a-b", "9", "1700000000300", "like", "text", "100", "integer"}}));
}

// The frame id is the primary key, and the second insert neither replaces the first row nor is
// quietly ignored. SQLite's own message is passed on, and a broken constraint has no kind of its
// own.
TEST(StoreRows, DuplicateFrameIdIsTheEnginesError) {
    TempDir dir;
    Store store = open_store(dir.path);
    ASSERT_TRUE(store.insert_frame("s", 1, 1, neutral_latent(), FrameFeatures{}, Mode::ColdStart));
    auto again = store.insert_frame("s", 1, 2, neutral_latent(), FrameFeatures{}, Mode::ColdStart);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().text(), "UNIQUE constraint failed: frames.frame_id");
    EXPECT_EQ(again.error().kind, ErrorKind::other);
}

TEST(StoreBlobs, PutGetAndReplace) {
    TempDir dir;
    Store store = open_store(dir.path);
    // An absent key is a successful read with no value, not an error.
    EXPECT_EQ(store.get_blob("reward_model").value(), std::nullopt);
    // The zero byte at the front would cut the value to nothing if it were ever handled as a C
    // string.
    const std::vector<std::uint8_t> first = {0, 1, 2, 255};
    const std::vector<std::uint8_t> second = {9};
    ASSERT_TRUE(store.put_blob("reward_model", first));
    EXPECT_EQ(store.get_blob("reward_model").value(), first);
    ASSERT_TRUE(store.put_blob("reward_model", second));
    EXPECT_EQ(store.get_blob("reward_model").value(), second);
    EXPECT_EQ(scalar(store, "SELECT count(*) FROM blobs"), "1");
    // An empty value has to stay distinct from a missing key. Binding a null pointer as a blob
    // would store NULL, and an empty vector may well have a null data pointer, hence the check on
    // the stored type.
    ASSERT_TRUE(store.put_blob("calibration", {}));
    EXPECT_EQ(scalar(store, "SELECT typeof(value) FROM blobs WHERE key='calibration'"), "blob");
    EXPECT_EQ(store.get_blob("calibration").value(), std::vector<std::uint8_t>{});
}

// A value of the wrong type is an error and not an absent key, so damaged data is not mistaken for
// data never saved.
TEST(StoreBlobs, ValueThatIsNotABlobIsAnError) {
    for (const char* value : {"'text'", "42", "NULL"}) {
        TempDir dir;
        Store store = open_store(dir.path);
        // The value column has no declared type and no NOT NULL, so the text, the number and the
        // null are each stored as they are.
        exec(store, "DROP TABLE blobs; CREATE TABLE blobs(key TEXT PRIMARY KEY, value)");
        exec(store, std::string("INSERT INTO blobs VALUES ('signature_book', ") + value + ")");
        auto blob = store.get_blob("signature_book");
        EXPECT_FALSE(blob) << value;
    }
}

TEST(StoreDelete, RemovesLoggedRowsButKeepsMetaAndTheEventCounter) {
    TempDir dir;
    Store store = open_store(dir.path);
    ASSERT_TRUE(store.insert_session("s", 1, Mode::ColdStart));
    ASSERT_TRUE(store.insert_frame("s", 1, 1, neutral_latent(), FrameFeatures{}, Mode::ColdStart));
    ASSERT_TRUE(store.insert_event("s", 1, 2, EventKind::Like, 5));
    ASSERT_TRUE(store.insert_event("s", 1, 3, EventKind::Skip, 6));
    ASSERT_TRUE(store.put_blob("calibration", std::vector<std::uint8_t>{1}));
    ASSERT_TRUE(store.save_consent(true, 1));
    exec(store, "INSERT INTO meta VALUES ('k', 'v')");

    ASSERT_TRUE(store.delete_all());
    for (const char* table : {"sessions", "frames", "events", "blobs", "consent"})
        EXPECT_EQ(scalar(store, std::string("SELECT count(*) FROM ") + table), "0") << table;
    EXPECT_EQ(scalar(store, "SELECT v FROM meta"), "v");
    // Events 1 and 2 are gone, yet the next one gets 3: the deletion leaves the AUTOINCREMENT
    // counter alone, so an event id never comes to stand for two different events.
    ASSERT_TRUE(store.insert_event("s", 1, 4, EventKind::Like, 7));
    EXPECT_EQ(scalar(store, "SELECT event_id FROM events"), "3");
}

// A deletion happens whole or not at all: one that fails part way (at the sessions
// table, or at the last table) leaves every row, so there are never rows without their
// session or consent rows; the store goes on working.
TEST(StoreDelete, AFailurePartWayDeletesNothing) {
    for (const char* dropped : {"sessions", "consent"}) {
        SCOPED_TRACE(dropped);
        TempDir dir;
        Store store = open_store(dir.path);
        ASSERT_TRUE(store.insert_event("s", 1, 2, EventKind::Like, 5));
        ASSERT_TRUE(store.put_blob("calibration", std::vector<std::uint8_t>{1}));
        ASSERT_TRUE(store.save_consent(true, 1));
        // The missing table makes the deletion fail when it gets there.
        exec(store, std::string("DROP TABLE ") + dropped);
        auto deleted = store.delete_all();
        ASSERT_FALSE(deleted);
        EXPECT_EQ(deleted.error().text(), std::string("no such table: ") + dropped);
        EXPECT_EQ(deleted.error().kind, ErrorKind::other);
        // The store's own connection would see its uncommitted deletions, so a count of 1 shows
        // that they were really rolled back.
        EXPECT_EQ(scalar(store, "SELECT count(*) FROM events"), "1");
        EXPECT_EQ(scalar(store, "SELECT count(*) FROM blobs"), "1");
        if (std::string(dropped) != "consent") EXPECT_EQ(scalar(store, "SELECT count(*) FROM consent"), "1");
        // The flag speaks only of rows whose deletion was committed, and here there are none.
        EXPECT_FALSE(store.deleted_rows_in_log);
        EXPECT_TRUE(store.insert_event("s", 1, 3, EventKind::Skip, 6));
    }
}

// Another program's write lock: the deletion cannot begin, deletes nothing and says
// the database is busy.
TEST(StoreDelete, UnderAnotherProgramsWriteLockNothingIsDeleted) {
    TempDir dir;
    Store store = open_store(dir.path);
    ASSERT_TRUE(store.insert_event("s", 1, 2, EventKind::Like, 5));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path_text(dir / "kova.sqlite3").c_str(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock at once, without waiting for a first write. In WAL mode
    // readers carry on, so only the deletion is held up.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    auto deleted = store.delete_all();
    ASSERT_FALSE(deleted);
    EXPECT_EQ(deleted.error().kind, ErrorKind::busy);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(scalar(store, "SELECT count(*) FROM events"), "1");
}

// Primary and extended result codes alike.
TEST(StoreErrors, EachResultCodeHasItsKind) {
    struct Case {
        int code;
        ErrorKind kind;
    };
    // An extended code carries its primary code in the low eight bits: SQLITE_BUSY_SNAPSHOT is
    // 517, and 517 & 255 is 5, SQLITE_BUSY. Comparing extended codes directly with primary ones
    // would miss them.
    const Case cases[] = {
        {SQLITE_BUSY, ErrorKind::busy},
        {SQLITE_BUSY_SNAPSHOT, ErrorKind::busy},
        {SQLITE_BUSY_RECOVERY, ErrorKind::busy},
        {SQLITE_LOCKED, ErrorKind::busy},
        {SQLITE_LOCKED_SHAREDCACHE, ErrorKind::busy},
        {SQLITE_FULL, ErrorKind::full},
        {SQLITE_CORRUPT, ErrorKind::damaged},
        {SQLITE_CORRUPT_INDEX, ErrorKind::damaged},
        {SQLITE_NOTADB, ErrorKind::damaged},
        {SQLITE_IOERR, ErrorKind::io},
        {SQLITE_IOERR_WRITE, ErrorKind::io},
        {SQLITE_IOERR_FSYNC, ErrorKind::io},
        {SQLITE_IOERR_SHORT_READ, ErrorKind::io},
        {SQLITE_PERM, ErrorKind::refused},
        {SQLITE_READONLY, ErrorKind::refused},
        {SQLITE_READONLY_DBMOVED, ErrorKind::refused},
        {SQLITE_CANTOPEN, ErrorKind::refused},
        {SQLITE_CANTOPEN_ISDIR, ErrorKind::refused},
        {SQLITE_AUTH, ErrorKind::refused},
        {SQLITE_ERROR, ErrorKind::other},
        {SQLITE_CONSTRAINT_UNIQUE, ErrorKind::other},
        {SQLITE_MISMATCH, ErrorKind::other},
        {SQLITE_NOMEM, ErrorKind::other},
        {SQLITE_TOOBIG, ErrorKind::other},
        {SQLITE_INTERRUPT, ErrorKind::other},
        {SQLITE_PROTOCOL, ErrorKind::other},
        {SQLITE_SCHEMA, ErrorKind::other},
        {SQLITE_RANGE, ErrorKind::other},
        {SQLITE_MISUSE, ErrorKind::other},
    };
    // Comparing the names makes a mismatch print words rather than enum numbers.
    for (const Case& c : cases)
        EXPECT_STREQ(error_kind_name(sqlite_error_kind(c.code)), error_kind_name(c.kind)) << sqlite3_errstr(c.code);
}

// Whether a write found the database busy is decided from the failure itself: the
// statements the store runs after it, which leave the connection's own last error
// code elsewhere, do not change the answer.
TEST(StoreErrors, ABusyWriteStaysBusyWhateverRunsAfterIt) {
    TempDir dir;
    Store store = open_store(dir.path);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path_text(dir / "kova.sqlite3").c_str(), &other), SQLITE_OK);
    // The open transaction keeps the write lock until the ROLLBACK after the loop, so no write in
    // between could succeed by waiting.
    test::rows(other, "BEGIN IMMEDIATE; INSERT INTO meta VALUES('held', '1');");
    store.wait_when_busy(false);

    struct Write {
        const char* what;
        // Wrapping each call puts writes with different parameters through the same checks.
        std::function<Result<void>()> run;
    };
    const Write writes[] = {
        {"session", [&] { return store.insert_session("s", 1, Mode::ColdStart); }},
        {"frame", [&] { return store.insert_frame("s", 1, 1, neutral_latent(), FrameFeatures{}, Mode::ColdStart); }},
        {"event", [&] { return store.insert_event("s", 1, 2, EventKind::Like, 5); }},
        {"blob", [&] { return store.put_blob("calibration", std::vector<std::uint8_t>{1}); }},
        {"consent", [&] { return store.save_consent(true, 1); }},
        {"deletion", [&] { return store.delete_all(); }},
    };
    for (const Write& w : writes) {
        SCOPED_TRACE(w.what);
        // The result is kept while other statements run on the connection, and its kind is looked
        // at only after them.
        Result<void> written = w.run();
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().text(), "database is locked");
        // A read that succeeds, then a statement that fails for another reason.
        EXPECT_TRUE(store.max_frame_id());
        EXPECT_FALSE(store.prepare("SELECT nothing FROM nowhere"));
        // The connection's last error is now the failed prepare. Working out the kind from it at
        // this point would give other, so the busy kind below must have been settled when the
        // write failed.
        EXPECT_EQ(sqlite3_errcode(store.db.get()), SQLITE_ERROR);
        EXPECT_EQ(written.error().kind, ErrorKind::busy);
    }
    test::rows(other, "ROLLBACK");
    sqlite3_close(other);
    // With the lock gone the same write goes through, so the failures left the store usable.
    ASSERT_TRUE(store.insert_session("s", 1, Mode::ColdStart));
}

TEST(StoreDelete, LeavesNoByteOfADeletedRowInTheDatabaseOrItsLog) {
    TempDir dir;
    Store store = open_store(dir.path);
    LoggedViewer viewer(store);
    // Unless the traces are in the log beforehand, finding none after the deletion would prove
    // nothing.
    ASSERT_FALSE(viewer.found_in(dir / "kova.sqlite3-wal").empty()) << "the fixture wrote nothing to the log";

    ASSERT_TRUE(store.delete_all());
    // The store is still open: nothing may wait for the connection to close.
    EXPECT_EQ(viewer.found_in(dir / "kova.sqlite3"), std::vector<std::string>{});
    // Deleting rows in WAL mode only adds new page versions, and the older ones with the viewer's
    // data stay in the log until it is cleared.
    EXPECT_EQ(viewer.found_in(dir / "kova.sqlite3-wal"), std::vector<std::string>{});
    // A log that is merely restarted keeps its length and its old bytes, so it has to be cut to
    // nothing.
    EXPECT_EQ(std::filesystem::file_size(dir / "kova.sqlite3-wal"), 0u);
    EXPECT_EQ(scalar(store, "PRAGMA integrity_check"), "ok");
}

// Another program's open read keeps the old pages in the log: the rows are deleted
// all the same, the store says the log still holds them, and clearing it succeeds as
// soon as the reader lets go, leaving no byte of them in either file.
TEST(StoreDelete, ALogHeldByAReaderIsClearedOnceItLetsGo) {
    TempDir dir;
    Store store = open_store(dir.path);
    LoggedViewer viewer(store);

    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path_text(dir / "kova.sqlite3").c_str(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    // BEGIN alone takes no snapshot; the SELECT does. From then on the reader needs the old pages,
    // and the log cannot be emptied.
    ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM frames;", nullptr, nullptr, nullptr), SQLITE_OK);
    // The deletion counts as done once its rows are gone for the store. What remains in the log is
    // reported through the flag and not as a failure.
    ASSERT_TRUE(store.delete_all());
    EXPECT_TRUE(store.deleted_rows_in_log);
    for (const char* table : {"sessions", "frames", "events", "blobs", "consent"})
        EXPECT_EQ(scalar(store, std::string("SELECT count(*) FROM ") + table), "0") << table;
    // False here means that the log could not be cleared yet, which is not an error and can be
    // tried again.
    EXPECT_EQ(store.clear_deleted_rows_from_log().value(), false);
    EXPECT_TRUE(store.deleted_rows_in_log);

    sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(reader);
    EXPECT_EQ(store.clear_deleted_rows_from_log().value(), true);
    EXPECT_FALSE(store.deleted_rows_in_log);
    // False again, this time because nothing is left to clear. The flag tells the two cases apart:
    // it was still set after the earlier false and is unset now.
    EXPECT_EQ(store.clear_deleted_rows_from_log().value(), false);
    EXPECT_EQ(viewer.found_in(dir / "kova.sqlite3"), std::vector<std::string>{});
    EXPECT_EQ(viewer.found_in(dir / "kova.sqlite3-wal"), std::vector<std::string>{});
    EXPECT_EQ(std::filesystem::file_size(dir / "kova.sqlite3-wal"), 0u);
}

}  // namespace
}  // namespace kova
