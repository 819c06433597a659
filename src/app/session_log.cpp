/*
 * Hands the running session's rows to the recorder in parent order and turns the results into
 * status text. log_event calls log_frame, which calls log_session, and the ids kept in
 * Storage::written() stop a second hand-over. A row counts as written once it is handed over;
 * report_writes takes that mark back when its failure arrives. Failures passed to report_failure
 * hold the status line until status_kept_until, while routine reports wait in waiting_report.
 */
#include "app/session_log.hpp"

#include <string>

#include "app/app.hpp"
#include "app/long_jobs.hpp"
#include "app/storage.hpp"
#include "platform/platform.hpp"

namespace kova {

void start_session(App& app, std::int64_t t) {
    app.session = Session{platform::new_uuid_v4(), t, new_session_stats(t)};
    app.frame.shown_at_ms = t;
    if (app.clock.monotonic) app.frame.shown_instant = app.now_instant();
    app.frame.current_frame_id = 0;
}

bool session_logged(const App& app) { return storage_of(app).written().session_id == app.session.session_id; }

// An empty frame_id equals no number, so even frame 0 counts as unlogged right after its session
// is marked.
bool frame_logged(const App& app) {
    return session_logged(app) && storage_of(app).written().frame_id == app.frame.current_frame_id;
}

namespace {

// A session or frame row that failed is no longer written: the next log_session or
// log_frame hands it again.
void forget_failed_row(Storage& storage, const FailedWrite& failure) {
    const SessionRows& written = storage.written();
    if (!failure.session_id || written.session_id != failure.session_id) return;
    // A lost session row takes its frame mark with it; a lost frame row keeps the session mark.
    // With session A and frame 7 marked, a failure of A/7 leaves A without a frame, while one of
    // A/5 changes nothing.
    if (!failure.frame_id) {
        storage.forget_written();
    } else if (written.frame_id == failure.frame_id) {
        storage.mark_session_written(*failure.session_id);
    }
}

Instant now_or_never(const App& app) { return app.clock.monotonic ? app.now_instant() : Instant{}; }

}  // namespace

void report_failure(App& app, std::string text) {
    app.status_message = std::move(text);
    app.status_kept_until = now_or_never(app) + kFailureReportKept;
    app.waiting_report.reset();
}

void report_routine(App& app, std::string text) {
    // The bound is exclusive: a failure at 10000 ms holds back a report at 11000 ms, but one at
    // 12000 ms is shown.
    if (now_or_never(app) < app.status_kept_until) {
        app.waiting_report = std::move(text);
        return;
    }
    app.status_message = std::move(text);
    app.waiting_report.reset();
}

void report_writes(App& app) {
    // Comes before the recorder test, so a held report still appears after recording has ended.
    if (app.waiting_report && now_or_never(app) >= app.status_kept_until) {
        app.status_message = std::move(*app.waiting_report);
        app.waiting_report.reset();
    }
    Storage& storage = storage_of(app);
    Recorder* recorder = storage.recorder();
    if (!recorder) return;
    const WriterReport report = recorder->report();
    if (report.resumed) report_routine(app, resumed_status(*report.resumed));
    for (const FailedWrite& failure : report.failures) {
        forget_failed_row(storage, failure);
        // A failure without a prefix only loses its mark. Among those with one, the last text
        // replaces the others.
        if (!failure.status_prefix.empty()) app.status_message = std::string(failure.status_prefix) + failure.error.text();
    }
    if (report.busy) report_routine(app, waiting_status(report));
}

void settle_writes(App& app) {
    wait_for_store_check(app);
    // Looked up after the wait, because a failed check removes the recorder (Storage::take_check).
    if (Recorder* recorder = storage_of(app).recorder()) recorder->settle();
    report_writes(app);
}

void log_session(App& app) {
    Storage& storage = storage_of(app);
    if (!storage.recorder() || session_logged(app)) return;
    storage.recorder()->record_session(app.session.session_id, app.session.started_at_ms, app.learning.mode);
    storage.mark_session_written(app.session.session_id);
}

void log_frame(App& app) {
    Storage& storage = storage_of(app);
    if (!storage.recorder() || frame_logged(app)) return;
    // Must precede mark_frame_written, since marking a new session clears the frame mark.
    log_session(app);
    const FrameOnScreen& frame = app.frame;
    storage.recorder()->record_frame(app.session.session_id, frame.current_frame_id, frame.shown_at_ms,
                                     frame.current_latent, frame.current_features, app.learning.mode);
    storage.mark_frame_written(frame.current_frame_id);
}

void log_event(App& app, std::int64_t ts, EventKind kind, std::int64_t rt_ms) {
    Recorder* recorder = storage_of(app).recorder();
    if (!recorder) return;
    log_frame(app);
    // The event is kept even when its frame or session row could not be written.
    recorder->record_event(app.session.session_id, app.frame.current_frame_id, ts, kind, rt_ms);
}

}  // namespace kova
