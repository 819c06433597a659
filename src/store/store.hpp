// The SQLite store: one connection to kova.sqlite3 and one operation per statement.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "features/features.hpp"
#include "latent/latent.hpp"
#include "reward/mode.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace kova {

// One prepared statement on a Store's connection, finalized when it goes. Columns are
// read by type: a column holding another type is an error naming the column and
// `table`.
struct Statement {
    struct Finalize {
        void operator()(sqlite3_stmt* stmt) const;
    };
    sqlite3* db = nullptr;  // the connection, owned by its Store
    std::unique_ptr<sqlite3_stmt, Finalize> stmt;
    const char* table = "";

    // Steps to the next row: true for a row, false at the end.
    Result<bool> next();

    // "INTEGER", "REAL", "TEXT", "BLOB" or "NULL": the type column `index` holds.
    const char* type_name(int index) const;

    // Text, valid until the next step.
    Result<std::string_view> text(int index) const;
    Result<std::int64_t> integer(int index) const;
    // Nothing for a NULL.
    Result<std::optional<std::int64_t>> nullable_integer(int index) const;

    // "column <name> of <table> holds <type>, not <expected>".
    Error type_error(int index, const char* expected) const;
};

// The kind of failure an SQLite result code (primary or extended) reports: busy for
// SQLITE_BUSY and SQLITE_LOCKED, full for SQLITE_FULL, damaged for SQLITE_CORRUPT and
// SQLITE_NOTADB, io for SQLITE_IOERR, refused for SQLITE_PERM, SQLITE_READONLY,
// SQLITE_CANTOPEN and SQLITE_AUTH, other for the rest. Every error the store returns
// carries the kind of the code of the call that failed.
ErrorKind sqlite_error_kind(int code);

struct LogCopier;

// Told the rows of the log deleted so far, after each batch of a deletion.
using DeletionProgress = std::function<void(std::uint64_t rows_done)>;

struct Store {
    struct Close {
        void operator()(sqlite3* db) const;
    };
    struct StopCopier {
        void operator()(LogCopier* copier) const;
    };
    // Frames in the write-ahead log after the latest commit, as the connection's commit
    // hook counts them. It lives on the heap so that the hook's pointer to it stays
    // valid when the Store moves, and it goes after the connection.
    std::unique_ptr<int> wal_frames = std::make_unique<int>(0);
    std::unique_ptr<sqlite3, Close> db;
    // The thread that copies the write-ahead log into the database through a connection
    // of its own (store/log_copier.hpp), started by the first copy asked for; it is
    // stopped and joined before the store's connection closes.
    std::unique_ptr<LogCopier, StopCopier> copier;
    // The database file, as it was opened.
    std::filesystem::path file;

    // Opens or creates the database (flags 0x8046, a busy timeout of 25 ms, and never
    // through a symbolic link), checks that an existing database is intact, sets the
    // two pragmas and secure deletion, and applies the schema. Errors are tagged "open
    // SQLite", "check database" or "apply schema"; a database that is a symbolic link,
    // has a companion that is one, or lies at a path too long for SQLite is an "open
    // SQLite" error saying so. A damaged database is left exactly as it was. The
    // connection never checkpoints on its own: the write-ahead log is copied into the
    // database only by the two calls below (and by delete_all and the closing of the
    // connection).
    // With Check::Later the check is left to an IntegrityCheck of the caller's, and
    // the caller writes nothing before it has passed.
    enum class Check { Now, Later };
    static Result<Store> open(const std::filesystem::path& path, Check check = Check::Now);
    // Closes the connection without copying the write-ahead log into the database, so
    // that the files stay as they are (a database found damaged).
    void close_as_it_is();
    // A read-only connection to the database at `path` (never through a symbolic link)
    // inside a read transaction begun here: it reads the database as it was when it
    // opened, whatever is written meanwhile. Neither checks nor changes the database.
    static Result<Store> open_snapshot(const std::filesystem::path& path);

    // Prepares a query whose rows are read through the Statement; `table` names what
    // it reads in type errors.
    Result<Statement> prepare(const char* sql, const char* table = "");

    // A statement that fails because another connection holds the database fails with
    // an error of kind busy: the write can be made once it lets go.
    // Whether a statement that finds the database locked waits up to the busy timeout
    // (as it does from the start) or fails as busy at once.
    void wait_when_busy(bool wait);

    // Granted when the stored value is a non-zero 32-bit integer; anything else is not.
    bool read_consent();
    Result<void> save_consent(bool granted, std::int64_t ts);
    Result<std::int64_t> max_frame_id();
    // Every row write names the session first, then the frame, then the time. The mode
    // and the event's kind are stored by their stored names, the latent and the
    // features as vector texts.
    Result<void> insert_session(std::string_view session_id, std::int64_t started_at, Mode mode);
    Result<void> insert_frame(std::string_view session_id, std::int64_t frame_id, std::int64_t ts,
                              const Latent& latent, const FrameFeatures& features, Mode mode);
    Result<void> insert_event(std::string_view session_id, std::int64_t frame_id, std::int64_t ts, EventKind kind,
                              std::int64_t rt_ms);
    Result<void> end_session(std::string_view session_id, std::int64_t ended_at);
    Result<void> put_blob(std::string_view key, std::span<const std::uint8_t> value);
    // Nothing when there is no row; a value that is not a BLOB is an error.
    Result<std::optional<std::vector<std::uint8_t>>> get_blob(std::string_view key);
    // Deletes every row but the meta table's in one transaction (so a failure deletes
    // nothing), then checkpoints the write-ahead log and truncates it, so that no byte
    // of a deleted row stays in either file. With `progress`, the sessions, frames and
    // events go a batch at a time inside that transaction, saying how many are gone
    // after each batch. Once the rows are deleted the deletion stands: when another
    // program's open read keeps the old pages in the log (or the log cannot be cleared
    // for another reason than a full or failing disk), the rows stay deleted,
    // deleted_rows_in_log is set and clear_deleted_rows_from_log finishes the job later.
    // A full or failing disk is an error either way.
    Result<void> delete_all(const DeletionProgress& progress = {});
    // Set while the write-ahead log may still hold rows deleted by delete_all.
    bool deleted_rows_in_log = false;
    // Tries, without waiting, to clear the rows a deletion left in the write-ahead log:
    // true once it has (and deleted_rows_in_log is clear again), false while another
    // program still holds the old pages or when there is nothing to clear.
    Result<bool> clear_deleted_rows_from_log();

    // Once the write-ahead log holds at least `min_frames` frames, has it copied into
    // the database on the copier's thread, without waiting for a reader or a writer,
    // and returns at once; a log copied to its end is started afresh by the next
    // commit. Where the copier cannot open its connection, the copy is made here. True
    // when a copy was started or made.
    Result<bool> checkpoint_when_over(int min_frames);
    // Waits for a copy on the copier's thread to finish.
    void wait_for_log_copy();
    // Why copying the write-ahead log into the database fails (on the copier's
    // connection, or on this one where the copier cannot open its own), when it has
    // not been returned since it began: each failure is told once, and again only after
    // a copy that worked.
    std::optional<std::string> unreported_copy_failure();
    // Why the latest copy made on this connection failed; empty after one that worked.
    std::string own_copy_failure;
    // The failure unreported_copy_failure returned last.
    std::string reported_copy_failure;
    // Waits for the copier, then copies the whole write-ahead log into the database
    // and cuts the log to nothing.
    Result<void> checkpoint_and_truncate();
};

// The quick integrity check that Store::open makes, on a read-only connection of its
// own, so that it can run on a thread of its own while the store is used for reads;
// another thread may cut it short.
class IntegrityCheck {
public:
    explicit IntegrityCheck(std::filesystem::path database) : database_(std::move(database)) {}
    // Checks the database: an error tagged "check database" when it is damaged (or
    // cannot be read), as Store::open gives it; "check stopped" when stop() cut it short.
    Result<void> run();
    // Cuts a check under way short; a check not yet begun does not start.
    void stop();

private:
    std::filesystem::path database_;
    std::mutex mutex_;
    sqlite3* db_ = nullptr;  // the check's connection while it runs
    bool stopped_ = false;
};

// What deleting everything came to (delete_local_data).
struct Deletion {
    // Set when the rows could not be deleted in place (the disk was full, or it failed
    // to write): the engine's reason. The database and its companion files were then
    // overwritten where they lie and removed, and an empty database opened instead.
    std::optional<Error> wipe_cause;
    // After a wipe: the first file that could not be overwritten (it was removed all
    // the same, but its old bytes may remain in the disk's free space).
    std::optional<Error> overwrite_failure;
    // After a wipe: why the empty database did not open; there is no store then.
    std::optional<Error> reopen_failure;
    // The rows are deleted but another program's read keeps their old pages in the
    // write-ahead log until it lets go (Store::deleted_rows_in_log).
    bool deleted_rows_in_log = false;
    // Rows that waited for a busy database and were discarded with the rest.
    std::size_t waiting_rows_discarded = 0;
};

// Deletes every row of `store` (delete_all). When that fails because the database
// cannot be written (an error of kind full or io), nothing readable is left all the
// same: the connection is closed, the database and its -wal, -shm and -journal files
// are overwritten in place and removed, and a new empty store replaces `store` (or
// none, when it cannot be opened). Any other failure is returned as it is, with
// nothing deleted. On success the temporary files left in the database's folder are
// removed as well.
Result<Deletion> delete_local_data(std::optional<Store>& store, const DeletionProgress& progress = {});

// The status line for a deletion that succeeded: "Local data deleted." with the
// waiting rows that went with it, or a sentence saying what was done and why after a
// wipe, or what stays in the write-ahead log until another program lets go.
std::string deletion_report(const Deletion& deletion);

}  // namespace kova
