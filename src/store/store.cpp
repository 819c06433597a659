#include "store/store.hpp"

#include <sqlite3.h>

#include <limits>
#include <string>
#include <utility>

#include "common/utf8.hpp"
#include "store/log_copier.hpp"
#include "platform/files.hpp"
#include "common/path_text.hpp"
#include "store/number_text.hpp"

namespace kova {
namespace {

constexpr int kOpenFlags = 0x8046;  // READWRITE | CREATE | URI | NOMUTEX
constexpr int kBusyTimeoutMs = 5000;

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

Error sqlite_error(sqlite3* db) { return Error::of(sqlite3_errmsg(db)); }

Result<Statement> prepare(sqlite3* db, const char* sql, const char* table = "") {
    sqlite3_stmt* prepared = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql, -1, &prepared, nullptr);
    Statement s{db, std::unique_ptr<sqlite3_stmt, Statement::Finalize>(prepared), table};
    if (rc != SQLITE_OK) return fail(sqlite_error(db));
    return s;
}

// Binds one numbered parameter: text as TEXT, integers as INTEGER, bytes as BLOB.
Result<void> bind(sqlite3* db, sqlite3_stmt* stmt, int index, std::string_view text) {
    if (sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
        return fail(sqlite_error(db));
    return {};
}

Result<void> bind(sqlite3* db, sqlite3_stmt* stmt, int index, std::int64_t value) {
    if (sqlite3_bind_int64(stmt, index, value) != SQLITE_OK) return fail(sqlite_error(db));
    return {};
}

Result<void> bind(sqlite3* db, sqlite3_stmt* stmt, int index, std::span<const std::uint8_t> bytes) {
    // A zero-length blob still binds as a BLOB, never as NULL.
    if (sqlite3_bind_blob64(stmt, index, bytes.empty() ? "" : static_cast<const void*>(bytes.data()), bytes.size(),
                            SQLITE_TRANSIENT) != SQLITE_OK)
        return fail(sqlite_error(db));
    return {};
}

// Runs a statement that returns no rows.
Result<void> step_done(sqlite3* db, sqlite3_stmt* stmt) {
    if (sqlite3_step(stmt) != SQLITE_DONE) return fail(sqlite_error(db));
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
    if (sqlite3_wal_checkpoint_v2(db, nullptr, mode, &log_frames, &copied_frames) != SQLITE_OK)
        return fail(sqlite_error(db));
    copied = log_frames == copied_frames;
    return {};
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

void Statement::Finalize::operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }

Result<bool> Statement::next() {
    const int rc = sqlite3_step(stmt.get());
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return fail(sqlite_error(db));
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

Result<Statement> Store::prepare(const char* sql, const char* table) { return kova::prepare(db.get(), sql, table); }

Result<Store> Store::open(const std::filesystem::path& path) {
    const std::string name = path_text(path);
    if (!is_valid_utf8(name)) return fail(Error::of("the path is not valid UTF-8").context("open SQLite"));

    // SQLite creates a new database file with mode 0644 and gives its -wal and -shm
    // companions the main file's permissions. Creating the file first with owner-only
    // access, and holding existing files to it, keeps all three private whatever the
    // umask.
    platform::prepare_private_file(path);

    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(name.c_str(), &raw, kOpenFlags, nullptr);
    Store store;
    store.db.reset(raw);
    if (rc != SQLITE_OK) {
        Error error = raw ? sqlite_error(raw) : Error::of(sqlite3_errstr(rc));
        return fail(std::move(error).context("open SQLite"));
    }
    sqlite3* db = store.db.get();
    sqlite3_busy_timeout(db, kBusyTimeoutMs);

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

    if (sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
        Error error = sqlite_error(db).context("apply schema");
        store.db.reset();
        return fail(std::move(error));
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
    if (sqlite3_step(s.stmt.get()) != SQLITE_ROW) return fail(sqlite_error(db));
    const int type = sqlite3_column_type(s.stmt.get(), 0);
    if (type != SQLITE_INTEGER) return fail(std::string("highest frame id is ") + column_type_name(type) + ", not INTEGER");
    return static_cast<std::int64_t>(sqlite3_column_int64(s.stmt.get(), 0));
}

Result<void> Store::insert_session(std::string_view session_id, Mode mode, std::int64_t started_at) {
    return run(db.get(), "INSERT INTO sessions(session_id, mode, started_at) VALUES(?1, ?2, ?3)", session_id,
               mode_stored_name(mode), started_at);
}

Result<void> Store::insert_frame(std::int64_t frame_id, std::string_view session_id, std::int64_t ts,
                                 const Latent& latent, const FrameFeatures& features, Mode mode) {
    const std::string latent_text = vector_text(latent);
    const std::string feature_text = vector_text(features);
    return run(db.get(),
               "INSERT INTO frames(frame_id, session_id, ts, latent, frame_feat, mode)\n"
               "             VALUES(?1, ?2, ?3, ?4, ?5, ?6)",
               frame_id, session_id, ts, std::string_view(latent_text), std::string_view(feature_text),
               mode_stored_name(mode));
}

Result<void> Store::insert_event(std::string_view session_id, std::int64_t frame_id, std::int64_t ts,
                                 std::string_view kind, std::int64_t rt_ms) {
    return run(db.get(),
               "INSERT INTO events(session_id, frame_id, ts, kind, rt_ms)\n"
               "             VALUES(?1, ?2, ?3, ?4, ?5)",
               session_id, frame_id, ts, kind, rt_ms);
}

Result<void> Store::end_session(std::int64_t ended_at, std::string_view session_id) {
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
    if (rc != SQLITE_ROW) return fail(sqlite_error(db));
    const int type = sqlite3_column_type(s.stmt.get(), 0);
    if (type != SQLITE_BLOB) return fail(std::string("blob value is ") + column_type_name(type) + ", not BLOB");
    const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(s.stmt.get(), 0));
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(s.stmt.get(), 0));
    if (!bytes && size != 0) return fail(sqlite_error(db));  // out of memory while reading
    return std::optional<std::vector<std::uint8_t>>(std::vector<std::uint8_t>(bytes, bytes + size));
}

Result<void> Store::delete_all() {
    sqlite3* db = this->db.get();
    if (sqlite3_exec(db, kDeleteAll, nullptr, nullptr, nullptr) != SQLITE_OK) return fail(sqlite_error(db));
    // The write-ahead log still holds the pages as they were before the deletion: copy
    // the zeroed pages into the database and cut the log to nothing.
    if (auto r = checkpoint_and_truncate(); !r) return fail(std::move(r.error()).context("clear the write-ahead log"));
    return {};
}

Result<bool> Store::checkpoint_when_over(int min_frames) {
    if (*wal_frames < min_frames) return false;
    if (!copier) {
        copier.reset(new LogCopier);
        start_log_copier(*copier, db.get());
    }
    if (request_log_copy(*copier)) {
        // The next commit counts the log afresh: short if the copy reached its end.
        *wal_frames = 0;
        return true;
    }
    bool copied = false;
    if (auto r = checkpoint(db.get(), SQLITE_CHECKPOINT_PASSIVE, copied); !r) return fail(std::move(r.error()));
    // The next commit starts the log afresh and the hook counts from there.
    if (copied) *wal_frames = 0;
    return true;
}

void Store::wait_for_log_copy() {
    if (copier) kova::wait_for_log_copy(*copier);
}

Result<void> Store::checkpoint_and_truncate() {
    wait_for_log_copy();
    bool copied = false;
    if (auto r = checkpoint(db.get(), SQLITE_CHECKPOINT_TRUNCATE, copied); !r) return r;
    *wal_frames = 0;
    return {};
}

}  // namespace kova
