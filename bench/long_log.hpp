// A long log written quickly for the benchmarks: years of daily use as the store leaves
// them, in a database of the store's own schema. Each day is one session of two hours
// with an answer every 2.6 s (about 2,770 frames), each frame with its event (a like,
// a skip or a timeout), and the switches of mode a session makes (to entertainment at
// its start, to the identity probe and back in its middle) as events of their own. The
// rows hold what the store writes: a UUID session id, Unix-millisecond times, the
// latent and the features as vector texts of single-precision numbers, stored names of
// modes and kinds. Consent is granted; no artefacts are stored.
//
// All rows go in one transaction without a journal, so that a log of millions of frames
// takes seconds; the database is in write-ahead-log mode afterwards, as the store keeps it.
#pragma once

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "common/error.hpp"
#include "common/path_text.hpp"
#include "features/features.hpp"
#include "latent/latent.hpp"
#include "platform/platform.hpp"
#include "reward/mode.hpp"
#include "store/number_text.hpp"
#include "store/store.hpp"

namespace kova::bench {

inline constexpr std::int64_t kFramesPerSession = 2770;  // two hours at an answer every 2.6 s

struct LongLog {
    std::int64_t frames = 0;
    std::int64_t events = 0;
    std::int64_t sessions = 0;
};

namespace long_log_detail {

// xorshift64*: the same rows for the same seed, quickly.
struct Draws {
    std::uint64_t state;
    std::uint64_t next() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545F4914F6CDD1DULL;
    }
    float unit() { return static_cast<float>(next() >> 40) * (1.0f / 16777216.0f); }
    std::int64_t between(std::int64_t low, std::int64_t high) {
        return low + static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(high - low + 1));
    }
};

struct Statement {
    sqlite3_stmt* stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
};

inline Error engine_error(sqlite3* db, const char* what) { return Error::of(sqlite3_errmsg(db)).context(what); }

inline void bind(sqlite3_stmt* stmt, int index, std::int64_t value) { sqlite3_bind_int64(stmt, index, value); }
inline void bind(sqlite3_stmt* stmt, int index, const std::string& text) {
    sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}
inline void bind(sqlite3_stmt* stmt, int index, std::string_view text) {
    sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

template <class... Values>
bool insert(sqlite3_stmt* stmt, const Values&... values) {
    int index = 0;
    (bind(stmt, ++index, values), ...);
    const bool done = sqlite3_step(stmt) == SQLITE_DONE;
    sqlite3_reset(stmt);
    return done;
}

}  // namespace long_log_detail

// Writes a log of `frames` frames into a new database at `database`.
inline Result<LongLog> write_long_log(const std::filesystem::path& database, std::int64_t frames,
                                      std::uint64_t seed = 0x9E3779B97F4A7C15ULL) {
    using namespace long_log_detail;
    {
        auto store = Store::open(database);  // the schema, as the program makes it
        if (!store) return fail(std::move(store.error()).context("create the database"));
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path_text(database).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        Error error = engine_error(db, "open the database");
        sqlite3_close(db);
        return fail(std::move(error));
    }
    struct Close {
        sqlite3* db;
        ~Close() { sqlite3_close(db); }
    } close{db};
    if (sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr, nullptr) !=
        SQLITE_OK)
        return fail(engine_error(db, "begin"));

    Statement session, session_end, frame, event;
    sqlite3_prepare_v2(db, "INSERT INTO sessions(session_id, mode, started_at) VALUES(?1, ?2, ?3)", -1, &session.stmt,
                       nullptr);
    sqlite3_prepare_v2(db, "UPDATE sessions SET ended_at=?1 WHERE session_id=?2", -1, &session_end.stmt, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO frames VALUES(?1, ?2, ?3, ?4, ?5, ?6)", -1, &frame.stmt, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO events(session_id, frame_id, ts, kind, rt_ms) VALUES(?1, ?2, ?3, ?4, ?5)", -1,
                       &event.stmt, nullptr);
    if (!session.stmt || !session_end.stmt || !frame.stmt || !event.stmt) return fail(engine_error(db, "prepare"));

    Draws draws{seed};
    LongLog log;
    constexpr std::int64_t kFirstDay = 1'640'995'200'000;  // 2022-01-01, 18:00 the first evening
    constexpr std::int64_t kDay = 86'400'000;
    constexpr std::int64_t kProbeFrom = 1500, kProbeFrames = 60;
    Latent latent{};
    FrameFeatures features{};
    while (log.frames < frames) {
        const std::string session_id = platform::new_uuid_v4();
        const std::int64_t started_at = kFirstDay + 18 * 3'600'000 + log.sessions * kDay;
        const std::int64_t count = std::min(kFramesPerSession, frames - log.frames);
        std::int64_t ts = started_at;
        auto switch_to = [&](Mode mode, std::int64_t frame_id) {
            ++log.events;
            return insert(event.stmt, session_id, frame_id, ts, event_stored_name(switch_event(mode)), std::int64_t{0});
        };
        const Mode usual = log.sessions == 0 ? Mode::ColdStart : Mode::Entertainment;
        if (!insert(session.stmt, session_id, mode_stored_name(usual), started_at))
            return fail(engine_error(db, "insert a session"));
        if (log.sessions > 0 && !switch_to(Mode::Entertainment, 0)) return fail(engine_error(db, "insert an event"));
        for (std::int64_t i = 0; i < count; ++i) {
            const std::int64_t frame_id = log.frames + 1;
            Mode mode = usual;
            if (i >= kProbeFrom && i < kProbeFrom + kProbeFrames) mode = Mode::IdentityProbe;
            if ((i == kProbeFrom && !switch_to(Mode::IdentityProbe, frame_id - 1)) ||
                (i == kProbeFrom + kProbeFrames && !switch_to(usual, frame_id - 1)))
                return fail(engine_error(db, "insert an event"));
            for (float& x : latent) x = draws.unit();
            for (float& x : features) x = draws.unit();
            if (!insert(frame.stmt, frame_id, session_id, ts, vector_text(latent), vector_text(features),
                        mode_stored_name(mode)))
                return fail(engine_error(db, "insert a frame"));
            // An answer to each: 35 % likes, 45 % skips, 20 % timeouts after 6 s.
            const std::int64_t roll = draws.between(0, 99);
            const EventKind kind = roll < 35 ? EventKind::Like : roll < 80 ? EventKind::Skip : EventKind::Timeout;
            const std::int64_t rt_ms = kind == EventKind::Timeout ? 6000 : draws.between(350, 4000);
            ts += rt_ms;
            if (!insert(event.stmt, session_id, frame_id, ts, event_stored_name(kind), rt_ms))
                return fail(engine_error(db, "insert an event"));
            ++log.events;
            ++log.frames;
        }
        if (!insert(session_end.stmt, ts + 1000, session_id)) return fail(engine_error(db, "end a session"));
        ++log.sessions;
    }
    if (sqlite3_exec(db, "INSERT INTO consent(id, granted, ts) VALUES (1, 1, 1640995200000); COMMIT", nullptr, nullptr,
                     nullptr) != SQLITE_OK)
        return fail(engine_error(db, "commit"));
    if (sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail(engine_error(db, "return to the write-ahead log"));
    return log;
}

}  // namespace kova::bench
