// Session, frame and event logging, gated by consent.
#pragma once

#include <cstdint>
#include <string_view>

namespace kova {

struct App;

// A fresh session id, started_at_ms = t, and a reset of the per-session state.
void start_session(App& app, std::int64_t t);
// Inserts the session row once, with consent and a store.
void log_session(App& app);
// Inserts the current frame's row once, with consent (after log_session).
void log_frame(App& app);
// Inserts one event for the current frame, with consent (after log_frame).
void log_event(App& app, std::string_view kind, std::int64_t rt_ms, std::int64_t ts);

}  // namespace kova
