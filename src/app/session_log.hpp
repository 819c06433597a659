// Session, frame and event logging through the recorder, so only with consent and a
// store. The rows are handed to the recorder's writer thread; what came of them is
// reported at a later update.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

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
// Puts a routine report (rows waiting, logging resumed) on the status line, or, while
// a failure's report is kept, holds it back until that time is over (the latest one
// held wins; report_writes shows it then).
void report_routine(App& app, std::string text);

// Puts what came of the recorder's writes since the last report on the status line:
// a failure after its prefix (a session or frame row that failed is handed again by
// the next log_session or log_frame), writes waiting for a busy database by how many
// rows wait, or that logging resumed. Nothing without a recorder.
void report_writes(App& app);
// Waits until the recorder's writes are made, or the database is busy, then reports
// them: for the presses that need the store as the writes left it, and for tests.
void settle_writes(App& app);

}  // namespace kova
