#include "store/store.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "common/utf8.hpp"
#include "store/log_copier.hpp"
#include "platform/files.hpp"
#include "common/path_text.hpp"
#include "store/number_text.hpp"

namespace kova {
namespace {

constexpr int kOpenFlags = 0x8046;  // READWRITE | CREATE | URI | NOMUTEX
// Another program holding the database makes a write wait this long at most, so the
// window never waits long for it; the App keeps what it could not write for later.
constexpr int kBusyTimeoutMs = 25;
// The files SQLite keeps beside the database, named by these endings.
constexpr const char* kCompanionEndings[] = {"-wal", "-shm", "-journal"};
// SQLite refuses a database path that leaves it fewer bytes than this below the VFS's
// longest path, room for the "-journal" ending of the companions.
constexpr int kPathRoom = 8;

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS sessions (
    session_id TEXT PRIMARY KEY,
    mode TEXT NOT NULL,
    started_at INTEGER NOT NULL,
    ended_at INTEGER
);
CREATE TABLE IF NOT EXISTS frames (
    frame_id INTEGER PRIMARY KEY,
    session_id TEXT NOT NULL,
    ts INTEGER NOT NULL,
    latent TEXT NOT NULL,
    frame_feat TEXT NOT NULL,
    mode TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_frames_session ON frames(session_id);
CREATE TABLE IF NOT EXISTS events (
    event_id INTEGER PRIMARY KEY AUTOINCREMENT,
    session_id TEXT NOT NULL,
    frame_id INTEGER NOT NULL,
    ts INTEGER NOT NULL,
    kind TEXT NOT NULL,
    rt_ms INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_events_frame ON events(frame_id);
CREATE TABLE IF NOT EXISTS blobs (
    key TEXT PRIMARY KEY,
    value BLOB NOT NULL
);
CREATE TABLE IF NOT EXISTS consent (
    id INTEGER PRIMARY KEY,
    granted INTEGER NOT NULL,
    ts INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS meta (
    k TEXT PRIMARY KEY,
    v TEXT NOT NULL
);
)sql";

constexpr const char* kDeleteAll =
    "DELETE FROM events; DELETE FROM frames; DELETE FROM sessions; DELETE FROM blobs; DELETE FROM consent;";

// The connection's message for the call that just failed with `code`, of the kind the
// code says.
Error sqlite_error(sqlite3* db, int code) { return Error::of(sqlite3_errmsg(db), sqlite_error_kind(code)); }
// The same where the failing call returns no code: the connection's code for it, read
// before any other call on the connection.
Error sqlite_error(sqlite3* db) { return sqlite_error(db, sqlite3_extended_errcode(db)); }

Result<Statement> prepare(sqlite3* db, const char* sql, const char* table = "") {
    sqlite3_stmt* prepared = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql, -1, &prepared, nullptr);
    Statement s{db, std::unique_ptr<sqlite3_stmt, Statement::Finalize>(prepared), table};
    if (rc != SQLITE_OK) return fail(sqlite_error(db, rc));
    return s;
}

// Binds one numbered parameter: text as TEXT, integers as INTEGER, bytes as BLOB.
Result<void> bind(sqlite3* db, sqlite3_stmt* stmt, int index, std::string_view text) {
    if (const int rc = sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        rc != SQLITE_OK)
        return fail(sqlite_error(db, rc));
    return {};
}

Result<void> bind(sqlite3* db, sqlite3_stmt* stmt, int index, std::int64_t value) {
    if (const int rc = sqlite3_bind_int64(stmt, index, value); rc != SQLITE_OK) return fail(sqlite_error(db, rc));
    return {};
}

Result<void> bind(sqlite3* db, sqlite3_stmt* stmt, int index, std::span<const std::uint8_t> bytes) {
    // A zero-length blob still binds as a BLOB, never as NULL.
    if (const int rc = sqlite3_bind_blob64(stmt, index, bytes.empty() ? "" : static_cast<const void*>(bytes.data()),
                                           bytes.size(), SQLITE_TRANSIENT);
        rc != SQLITE_OK)
        return fail(sqlite_error(db, rc));
    return {};
}

// Runs a statement that returns no rows.
Result<void> step_done(sqlite3* db, sqlite3_stmt* stmt) {
    if (const int rc = sqlite3_step(stmt); rc != SQLITE_DONE) return fail(sqlite_error(db, rc));
    return {};
}

// Prepares `sql`, binds `params` to ?1, ?2, … in order, and runs it to completion.
template <class... Params>
Result<void> run(sqlite3* db, const char* sql, const Params&... params) {
    auto s = prepare(db, sql);
    if (!s) return fail(std::move(s.error()));
    int index = 0;
    Result<void> bound;
    ((bound = bound ? bind(db, s->stmt.get(), ++index, params) : bound), ...);
    if (!bound) return bound;
    return step_done(db, s->stmt.get());
}

// The commit hook: remembers how many frames the write-ahead log holds.
int count_wal_frames(void* frames, sqlite3*, const char*, int count) {
    *static_cast<int*>(frames) = count;
    return SQLITE_OK;
}

// Runs a checkpoint of `mode`; `copied` is true when every frame of the log is in the
// database afterwards.
Result<void> checkpoint(sqlite3* db, int mode, bool& copied) {
    int log_frames = 0, copied_frames = 0;
    if (const int rc = sqlite3_wal_checkpoint_v2(db, nullptr, mode, &log_frames, &copied_frames); rc != SQLITE_OK)
        return fail(sqlite_error(db, rc));
    copied = log_frames == copied_frames;
    return {};
}

// Whether a failure says the database files cannot take the write: the disk is full
// or it failed to write.
// The rows of the log's tables, deleted a batch at a time inside one transaction, so
// that the deletion can say how far it is and still happens whole or not at all.
Result<void> delete_in_batches(sqlite3* db, const DeletionProgress& progress) {
    if (const int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr); rc != SQLITE_OK)
        return fail(sqlite_error(db, rc));
    const auto failed = [db](int rc) {
        Error error = sqlite_error(db, rc);
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return fail(std::move(error));
    };
    std::uint64_t done = 0;
    for (const char* batch : {"DELETE FROM events WHERE rowid IN (SELECT rowid FROM events LIMIT 20000)",
                              "DELETE FROM frames WHERE rowid IN (SELECT rowid FROM frames LIMIT 20000)",
                              "DELETE FROM sessions WHERE rowid IN (SELECT rowid FROM sessions LIMIT 20000)"}) {
        while (true) {
            if (const int rc = sqlite3_exec(db, batch, nullptr, nullptr, nullptr); rc != SQLITE_OK) return failed(rc);
            const int changed = sqlite3_changes(db);
            if (changed == 0) break;
            done += static_cast<std::uint64_t>(changed);
            progress(done);
        }
    }
    if (const int rc = sqlite3_exec(db, "DELETE FROM blobs; DELETE FROM consent; COMMIT", nullptr, nullptr, nullptr);
        rc != SQLITE_OK) {
        return failed(rc);
    }
    return {};
}

bool cannot_be_written(const Error& error) { return error.kind == ErrorKind::full || error.kind == ErrorKind::io; }

// The first of the database file and its companions that is a symbolic link, if any.
std::optional<std::string> linked_file(const std::string& name) {
    if (platform::is_symbolic_link(path_from_text(name))) return name;
    for (const char* ending : kCompanionEndings)
        if (platform::is_symbolic_link(path_from_text(name + ending))) return name + ending;
    return std::nullopt;
}

std::string file_name_of(const std::string& name) { return path_text(path_from_text(name).filename()); }

// Why SQLite could not open `name`, when the reason is the length of its path: the
// folder's path and the most it may have.
std::optional<Error> path_too_long(const std::string& name) {
    const sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
    std::error_code ec;
    const std::string absolute = path_text(std::filesystem::absolute(path_from_text(name), ec));
    if (!vfs || ec) return std::nullopt;
    const std::size_t limit = static_cast<std::size_t>(std::max(vfs->mxPathname - kPathRoom, 0));
    if (absolute.size() <= limit) return std::nullopt;
    const std::size_t file_part = file_name_of(name).size() + 1;  // the separator and the name
    return Error::of("the data folder's path is too long: it has " + std::to_string(absolute.size() - file_part) +
                         " bytes, and SQLite opens a database only in a folder whose path has at most " +
                         std::to_string(limit - std::min(limit, file_part)) + " bytes",
                     ErrorKind::refused);
}

// One line for the status bar from the engine's report, which may span lines.
std::string on_one_line(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

// Checks an existing database for damage before anything writes to it. A failure that
// is no verdict on the file (it is busy, or is no database at all, which applying the
// schema reports) lets the open go on.
Result<void> check_intact(sqlite3* db) {
    auto damaged = [](std::string problem) {
        return fail(Error::of(on_one_line(std::move(problem)), ErrorKind::damaged)
                        .context("kova.sqlite3 is damaged and is left as it is")
                        .context("check database"));
    };
    sqlite3_stmt* raw = nullptr;
    if (const int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &raw, nullptr); rc != SQLITE_OK) {
        if ((rc & 0xff) == SQLITE_CORRUPT) return damaged(sqlite3_errmsg(db));
        return {};
    }
    Statement s;
    s.db = db;
    s.stmt.reset(raw);
    const int rc = sqlite3_step(raw);
    if (rc == SQLITE_ROW) {
        const auto* verdict = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
        const std::string text = verdict ? verdict : "";
        if (text != "ok") return damaged(text);
        return {};
    }
    if ((rc & 0xff) == SQLITE_CORRUPT) return damaged(sqlite3_errmsg(db));
    return {};
}

// Closes a connection without copying its write-ahead log into the database.
void close_as_it_is(Store& store) {
    store.copier.reset();  // its connection goes first, while the store's keeps the log
    if (store.db) sqlite3_db_config(store.db.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    store.db.reset();
}

const char* column_type_name(int type) {
    switch (type) {
        case SQLITE_INTEGER: return "INTEGER";
        case SQLITE_FLOAT: return "REAL";
        case SQLITE_TEXT: return "TEXT";
        case SQLITE_BLOB: return "BLOB";
        default: return "NULL";
    }
}

}  // namespace

ErrorKind sqlite_error_kind(int code) {
    switch (code & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED: return ErrorKind::busy;
        case SQLITE_FULL: return ErrorKind::full;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB: return ErrorKind::damaged;
        case SQLITE_IOERR: return ErrorKind::io;
        case SQLITE_PERM:
        case SQLITE_READONLY:
        case SQLITE_CANTOPEN:
        case SQLITE_AUTH: return ErrorKind::refused;
        default: return ErrorKind::other;
    }
}

void Statement::Finalize::operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }

Result<bool> Statement::next() {
    const int rc = sqlite3_step(stmt.get());
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return fail(sqlite_error(db, rc));
}

const char* Statement::type_name(int index) const { return column_type_name(sqlite3_column_type(stmt.get(), index)); }

Error Statement::type_error(int index, const char* expected) const {
    return Error::of(std::string("column ") + sqlite3_column_name(stmt.get(), index) + " of " + table + " holds " +
                     type_name(index) + ", not " + expected);
}

Result<std::string_view> Statement::text(int index) const {
    if (sqlite3_column_type(stmt.get(), index) != SQLITE_TEXT) return fail(type_error(index, "TEXT"));
    const auto* chars = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), index));
    if (!chars) return fail(sqlite_error(db));
    return std::string_view(chars, static_cast<std::size_t>(sqlite3_column_bytes(stmt.get(), index)));
}

Result<std::int64_t> Statement::integer(int index) const {
    if (sqlite3_column_type(stmt.get(), index) != SQLITE_INTEGER) return fail(type_error(index, "INTEGER"));
    return static_cast<std::int64_t>(sqlite3_column_int64(stmt.get(), index));
}

Result<std::optional<std::int64_t>> Statement::nullable_integer(int index) const {
    if (sqlite3_column_type(stmt.get(), index) == SQLITE_NULL) return std::optional<std::int64_t>{};
    auto value = integer(index);
    if (!value) return fail(std::move(value.error()));
    return std::optional<std::int64_t>(*value);
}

void Store::Close::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

void Store::StopCopier::operator()(LogCopier* copier) const {
    stop_log_copier(*copier);
    delete copier;
}


void Store::wait_when_busy(bool wait) { sqlite3_busy_timeout(db.get(), wait ? kBusyTimeoutMs : 0); }

Result<Statement> Store::prepare(const char* sql, const char* table) { return kova::prepare(db.get(), sql, table); }

Result<Store> Store::open_snapshot(const std::filesystem::path& path) {
    const std::string name = path_text(path);
    if (auto linked = linked_file(name)) {
        return fail(Error::of(file_name_of(*linked) + " is a symbolic link, which is not followed", ErrorKind::refused)
                        .context("open SQLite"));
    }
    sqlite3* raw = nullptr;
    const int rc =
        sqlite3_open_v2(name.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr);
    Store store;
    store.db.reset(raw);
    store.file = path;
    if (rc != SQLITE_OK) {
        Error error = raw ? sqlite_error(raw, rc) : Error::of(sqlite3_errstr(rc), sqlite_error_kind(rc));
        return fail(std::move(error).context("open SQLite"));
    }
    sqlite3_busy_timeout(raw, kBusyTimeoutMs);
    // The first read of the transaction fixes what it sees.
    if (const int begun = sqlite3_exec(raw, "BEGIN; SELECT count(*) FROM sqlite_schema;", nullptr, nullptr, nullptr);
        begun != SQLITE_OK) {
        return fail(sqlite_error(raw, begun).context("read the database"));
    }
    return store;
}

void Store::close_as_it_is() { kova::close_as_it_is(*this); }

Result<void> IntegrityCheck::run() {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path_text(database_).c_str(), &raw,
                                   SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (rc != SQLITE_OK) {
        Error error = raw ? sqlite_error(raw, rc) : Error::of(sqlite3_errstr(rc), sqlite_error_kind(rc));
        sqlite3_close_v2(raw);
        return fail(std::move(error).context("check database"));
    }
    sqlite3_busy_timeout(raw, kBusyTimeoutMs);
    {
        std::lock_guard lock(mutex_);
        if (stopped_) {
            sqlite3_close_v2(raw);
            return fail("check stopped");
        }
        db_ = raw;
    }
    auto checked = check_intact(raw);
    bool stopped = false;
    {
        std::lock_guard lock(mutex_);
        db_ = nullptr;
        stopped = stopped_;
    }
    sqlite3_close_v2(raw);
    if (stopped) return fail("check stopped");
    return checked;
}

void IntegrityCheck::stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    if (db_) sqlite3_interrupt(db_);
}

Result<Store> Store::open(const std::filesystem::path& given, Check check) {
    // The database is opened in its folder's real place, so that links the user keeps
    // above the data folder are followed once here, while SQLite, told not to follow
    // links, refuses any in the database's own place or its companions'.
    std::filesystem::path path = given;
    const std::filesystem::path folder = given.parent_path();
    if (auto real = platform::real_folder(folder.empty() ? "." : folder)) path = *real / given.filename();
    const std::string name = path_text(path);
    if (!is_valid_utf8(name)) return fail(Error::of("the path is not valid UTF-8").context("open SQLite"));
    // A link put in the data folder would have the database written wherever it points.
    if (auto linked = linked_file(name)) {
        return fail(Error::of(file_name_of(*linked) + " is a symbolic link, which is not followed", ErrorKind::refused)
                        .context("open SQLite"));
    }

    // A database the user made read-only is neither written nor made writable (only
    // group and other access go).
    if (platform::is_read_only(path)) {
        platform::keep_file_private(path);
        return fail(Error::of("kova.sqlite3 is read-only, so nothing is stored in it and it is left as it is",
                              ErrorKind::refused)
                        .context("open SQLite"));
    }

    // SQLite creates a new database file with mode 0644 and gives its -wal and -shm
    // companions the main file's permissions. Creating the file first with owner-only
    // access, and holding existing files to it, keeps all three private whatever the
    // umask.
    const bool created = platform::prepare_private_file(path);
    // A database this open created and could not make usable goes again, so that a
    // failed start leaves no empty database behind to puzzle over.
    auto refuse = [&](Store& store, Error error) {
        kova::close_as_it_is(store);
        if (created) {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
            for (const char* ending : kCompanionEndings) std::filesystem::remove(path_from_text(name + ending), ignored);
        }
        return fail(std::move(error));
    };

    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(name.c_str(), &raw, kOpenFlags | SQLITE_OPEN_NOFOLLOW, nullptr);
    Store store;
    store.db.reset(raw);
    store.file = path;
    if (rc != SQLITE_OK) {
        Error error = raw ? sqlite_error(raw, rc) : Error::of(sqlite3_errstr(rc), sqlite_error_kind(rc));
        if ((rc & 0xff) == SQLITE_CANTOPEN) error = path_too_long(name).value_or(std::move(error));
        return refuse(store, std::move(error).context("open SQLite"));
    }
    sqlite3* db = store.db.get();
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    if (auto intact = check == Check::Now ? check_intact(db) : Result<void>{}; !intact) {
        return refuse(store, std::move(intact.error()));
    }

    // Journal settings are an optimisation; the store works without them.
    sqlite3_exec(db, "PRAGMA journal_mode='WAL'", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA synchronous='NORMAL'", nullptr, nullptr, nullptr);
    // Deleted rows are overwritten with zeros in the pages that held them, whatever
    // the system's SQLite was built with.
    sqlite3_exec(db, "PRAGMA secure_delete = ON", nullptr, nullptr, nullptr);
    // No checkpoint inside a commit: an answer's writes never wait for the database
    // file to reach the disk. The hook replaces SQLite's automatic checkpoint.
    sqlite3_wal_autocheckpoint(db, 0);
    sqlite3_wal_hook(db, count_wal_frames, store.wal_frames.get());

    if (const int rc = sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr); rc != SQLITE_OK) {
        return refuse(store, sqlite_error(db, rc).context("apply schema"));
    }
    // Companions left by an earlier run with laxer permissions are made private too.
    platform::keep_file_private(path_from_text(name + "-wal"));
    platform::keep_file_private(path_from_text(name + "-shm"));
    return store;
}

bool Store::read_consent() {
    sqlite3* db = this->db.get();
    if (!db) return false;
    auto prepared = kova::prepare(db, "SELECT granted FROM consent WHERE id=1");
    if (!prepared) return false;
    Statement& s = *prepared;
    if (sqlite3_step(s.stmt.get()) != SQLITE_ROW) return false;
    if (sqlite3_column_type(s.stmt.get(), 0) != SQLITE_INTEGER) return false;
    const sqlite3_int64 value = sqlite3_column_int64(s.stmt.get(), 0);
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return false;
    return value != 0;
}

Result<void> Store::save_consent(bool granted, std::int64_t ts) {
    return run(db.get(),
               "INSERT INTO consent(id, granted, ts) VALUES (1, ?1, ?2)\n"
               "             ON CONFLICT(id) DO UPDATE SET granted=excluded.granted, ts=excluded.ts",
               std::int64_t{granted ? 1 : 0}, ts);
}

Result<std::int64_t> Store::max_frame_id() {
    sqlite3* db = this->db.get();
    auto prepared = kova::prepare(db, "SELECT COALESCE(MAX(frame_id), 0) FROM frames");
    if (!prepared) return fail(std::move(prepared.error()));
    Statement& s = *prepared;
    if (const int rc = sqlite3_step(s.stmt.get()); rc != SQLITE_ROW) return fail(sqlite_error(db, rc));
    const int type = sqlite3_column_type(s.stmt.get(), 0);
    if (type != SQLITE_INTEGER) return fail(std::string("highest frame id is ") + column_type_name(type) + ", not INTEGER");
    return static_cast<std::int64_t>(sqlite3_column_int64(s.stmt.get(), 0));
}

Result<void> Store::insert_session(std::string_view session_id, std::int64_t started_at, Mode mode) {
    return run(db.get(), "INSERT INTO sessions(session_id, mode, started_at) VALUES(?1, ?2, ?3)", session_id,
               mode_stored_name(mode), started_at);
}

Result<void> Store::insert_frame(std::string_view session_id, std::int64_t frame_id, std::int64_t ts,
                                 const Latent& latent, const FrameFeatures& features, Mode mode) {
    const std::string latent_text = vector_text(latent);
    const std::string feature_text = vector_text(features);
    return run(db.get(),
               "INSERT INTO frames(frame_id, session_id, ts, latent, frame_feat, mode)\n"
               "             VALUES(?1, ?2, ?3, ?4, ?5, ?6)",
               frame_id, session_id, ts, std::string_view(latent_text), std::string_view(feature_text),
               mode_stored_name(mode));
}

Result<void> Store::insert_event(std::string_view session_id, std::int64_t frame_id, std::int64_t ts, EventKind kind,
                                 std::int64_t rt_ms) {
    return run(db.get(),
               "INSERT INTO events(session_id, frame_id, ts, kind, rt_ms)\n"
               "             VALUES(?1, ?2, ?3, ?4, ?5)",
               session_id, frame_id, ts, event_stored_name(kind), rt_ms);
}

Result<void> Store::end_session(std::string_view session_id, std::int64_t ended_at) {
    return run(db.get(), "UPDATE sessions SET ended_at=?1 WHERE session_id=?2", ended_at, session_id);
}

Result<void> Store::put_blob(std::string_view key, std::span<const std::uint8_t> value) {
    return run(db.get(),
               "INSERT INTO blobs(key, value) VALUES(?1, ?2)\n"
               "             ON CONFLICT(key) DO UPDATE SET value=excluded.value",
               key, value);
}

Result<std::optional<std::vector<std::uint8_t>>> Store::get_blob(std::string_view key) {
    sqlite3* db = this->db.get();
    auto prepared = kova::prepare(db, "SELECT value FROM blobs WHERE key=?1");
    if (!prepared) return fail(std::move(prepared.error()));
    Statement& s = *prepared;
    if (auto r = bind(db, s.stmt.get(), 1, key); !r) return fail(r.error());
    const int rc = sqlite3_step(s.stmt.get());
    if (rc == SQLITE_DONE) return std::optional<std::vector<std::uint8_t>>{};
    if (rc != SQLITE_ROW) return fail(sqlite_error(db, rc));
    const int type = sqlite3_column_type(s.stmt.get(), 0);
    if (type != SQLITE_BLOB) return fail(std::string("blob value is ") + column_type_name(type) + ", not BLOB");
    const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(s.stmt.get(), 0));
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(s.stmt.get(), 0));
    if (!bytes && size != 0) return fail(sqlite_error(db));  // out of memory while reading
    return std::optional<std::vector<std::uint8_t>>(std::vector<std::uint8_t>(bytes, bytes + size));
}

Result<void> Store::delete_all(const DeletionProgress& progress) {
    sqlite3* db = this->db.get();
    if (!progress) {
        // All or nothing: a deletion that fails part way deletes nothing.
        if (const int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr); rc != SQLITE_OK)
            return fail(sqlite_error(db, rc));
        for (const char* step : {kDeleteAll, "COMMIT"}) {
            if (const int rc = sqlite3_exec(db, step, nullptr, nullptr, nullptr); rc != SQLITE_OK) {
                Error error = sqlite_error(db, rc);
                sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
                return fail(std::move(error));
            }
        }
    } else if (auto deleted = delete_in_batches(db, progress); !deleted) {
        return deleted;
    }
    // The write-ahead log still holds the pages as they were before the deletion: copy
    // the zeroed pages into the database and cut the log to nothing.
    deleted_rows_in_log = true;
    if (auto r = checkpoint_and_truncate(); !r) {
        if (cannot_be_written(r.error())) return fail(std::move(r.error()).context("clear the write-ahead log"));
        return {};  // deleted; the log is cleared as soon as it can be
    }
    deleted_rows_in_log = false;
    return {};
}

Result<bool> Store::clear_deleted_rows_from_log() {
    if (!deleted_rows_in_log) return false;
    wait_when_busy(false);
    auto cleared = checkpoint_and_truncate();
    wait_when_busy(true);
    if (!cleared) {
        if (cleared.error().kind == ErrorKind::busy) return false;
        return fail(std::move(cleared.error()).context("clear the write-ahead log"));
    }
    deleted_rows_in_log = false;
    return true;
}

Result<bool> Store::checkpoint_when_over(int min_frames) {
    if (*wal_frames < min_frames) return false;
    if (!copier) {
        copier.reset(new LogCopier);
        start_log_copier(*copier, path_text(file));
    }
    if (request_log_copy(*copier)) {
        // The next commit counts the log afresh: short if the copy reached its end.
        *wal_frames = 0;
        return true;
    }
    bool copied = false;
    if (auto r = checkpoint(db.get(), SQLITE_CHECKPOINT_PASSIVE, copied); !r) {
        if (r.error().kind != ErrorKind::busy) own_copy_failure = r.error().text();
        return fail(std::move(r.error()));
    }
    own_copy_failure.clear();
    // The next commit starts the log afresh and the hook counts from there.
    if (copied) *wal_frames = 0;
    return true;
}

void Store::wait_for_log_copy() {
    if (copier) kova::wait_for_log_copy(*copier);
}

std::optional<std::string> Store::unreported_copy_failure() {
    std::string current;
    if (copier) {
        std::lock_guard lock(copier->mutex);
        current = copier->failure;
    }
    if (current.empty()) current = own_copy_failure;
    if (current.empty()) {
        reported_copy_failure.clear();
        return std::nullopt;
    }
    if (current == reported_copy_failure) return std::nullopt;
    reported_copy_failure = current;
    return current;
}

Result<void> Store::checkpoint_and_truncate() {
    wait_for_log_copy();
    bool copied = false;
    if (auto r = checkpoint(db.get(), SQLITE_CHECKPOINT_TRUNCATE, copied); !r) return r;
    *wal_frames = 0;
    return {};
}

namespace {

// Leaves nothing of `store`'s files readable: closes it, overwrites and removes the
// database and its companions, and opens an empty database in their place.
void wipe_and_reopen(std::optional<Store>& store, Deletion& deletion) {
    const std::filesystem::path file = store->file;
    const std::string name = path_text(file);
    close_as_it_is(*store);
    store.reset();
    std::vector<std::string> names{name};
    for (const char* ending : kCompanionEndings) names.push_back(name + ending);
    for (const auto& each : names) {
        auto removed = platform::overwrite_and_remove(path_from_text(each));
        if (!removed && !deletion.overwrite_failure) {
            deletion.overwrite_failure = std::move(removed.error()).context(file_name_of(each));
        }
    }
    if (auto reopened = Store::open(file)) {
        store = std::move(*reopened);
    } else {
        deletion.reopen_failure = std::move(reopened.error());
    }
}

}  // namespace

Result<Deletion> delete_local_data(std::optional<Store>& store, const DeletionProgress& progress) {
    Deletion deletion;
    const std::filesystem::path folder = store->file.parent_path();
    if (auto deleted = store->delete_all(progress); !deleted) {
        if (!cannot_be_written(deleted.error())) return fail(std::move(deleted.error()));
        deletion.wipe_cause = std::move(deleted.error());
        wipe_and_reopen(store, deletion);
    }
    deletion.deleted_rows_in_log = store && store->deleted_rows_in_log;
    platform::remove_temp_files(folder.empty() ? "." : folder);
    return deletion;
}

std::string deletion_report(const Deletion& deletion) {
    std::string report = "Local data deleted";
    if (const std::size_t n = deletion.waiting_rows_discarded; n > 0) {
        report += ", with the " + std::to_string(n) + (n == 1 ? " row that was" : " rows that were") +
                  " waiting to be written";
    }
    if (deletion.deleted_rows_in_log) {
        report += "; another program is reading the database, so the deleted rows stay in its write-ahead log "
                  "until that program lets go, and are cleared then";
    }
    if (!deletion.wipe_cause) return report + ".";
    report += ": the rows could not be deleted in place (" + deletion.wipe_cause->text() + "), so the database files were ";
    report += deletion.overwrite_failure
                  ? "removed without being overwritten in full (" + deletion.overwrite_failure->text() + ")"
                  : "overwritten and removed";
    report += deletion.reopen_failure
                  ? ", and storage is off because a new database did not open (" + deletion.reopen_failure->text() + ")."
                  : ", and an empty database took their place.";
    return report;
}

}  // namespace kova
