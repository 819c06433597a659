// Session, frame and event logging through the recorder, so only with consent and a
// store.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/error.hpp"
#include "reward/mode.hpp"

namespace kova {

struct App;

// A fresh session id, started_at_ms = t, a reset of the per-session state, and no frame
// on screen yet (current_frame_id 0, shown at t).
void start_session(App& app, std::int64_t t);
// Whether the store holds the running session's row.
bool session_logged(const App& app);
// Whether the store holds the row of the frame on screen.
bool frame_logged(const App& app);
// Inserts the session row once.
void log_session(App& app);
// Inserts the current frame's row once (after log_session).
void log_frame(App& app);
// Inserts one event for the current frame at `ts` (after log_frame).
void log_event(App& app, std::int64_t ts, EventKind kind, std::int64_t rt_ms);

// How long a failed operation's report stays before a routine report replaces it.
inline constexpr std::chrono::milliseconds kFailureReportKept{2000};
// Puts a failed operation's report on the status line and keeps it there for
// kFailureReportKept against routine reports.
void report_failure(App& app, std::string text);
// Puts a routine report on the status line, or, while a failure's report is kept,
// holds it back until that time is over (the latest one held wins).
void report_routine(App& app, std::string text);
// Shows the routine report held back, once the failure's time is over.
void show_held_report(App& app);

// Puts the outcome of a recorder's write on the status line: a failure after
// `failure_prefix`, a write left waiting for a busy database by how many rows wait.
// True unless it failed. Needs the recorder.
bool reported_write(App& app, const Result<void>& written, std::string_view failure_prefix);
// Writes what waits for a busy database, in order, and says so: still waiting, logging
// resumed, or a write that failed otherwise (with its own text). Nothing without
// waiting writes.
void retry_waiting_writes(App& app);

}  // namespace kova
