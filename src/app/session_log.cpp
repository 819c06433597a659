#include "app/session_log.hpp"

#include <string>

#include "app/app.hpp"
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

bool frame_logged(const App& app) {
    return session_logged(app) && storage_of(app).written().frame_id == app.frame.current_frame_id;
}

namespace {

Instant now_or_never(const App& app) { return app.clock.monotonic ? app.now_instant() : Instant{}; }

}  // namespace

void report_failure(App& app, std::string text) {
    app.status_message = std::move(text);
    app.status_kept_until = now_or_never(app) + kFailureReportKept;
    app.waiting_report.reset();
}

void report_routine(App& app, std::string text) {
    if (now_or_never(app) < app.status_kept_until) {
        app.waiting_report = std::move(text);
        return;
    }
    app.status_message = std::move(text);
    app.waiting_report.reset();
}

void show_held_report(App& app) {
    if (app.waiting_report && now_or_never(app) >= app.status_kept_until) {
        app.status_message = std::move(*app.waiting_report);
        app.waiting_report.reset();
    }
}

bool reported_write(App& app, const Result<void>& written, std::string_view failure_prefix) {
    if (!written) {
        app.status_message = std::string(failure_prefix) + written.error().text();
        return false;
    }
    if (auto waiting = storage_of(app).recorder()->waiting_status()) report_routine(app, std::move(*waiting));
    return true;
}

void retry_waiting_writes(App& app) {
    show_held_report(app);
    Recorder* recorder = storage_of(app).recorder();
    if (!recorder || !recorder->writes_wait()) return;
    const RetryOutcome outcome = recorder->retry_waiting();
    if (!outcome.emptied) {
        report_routine(app, *recorder->waiting_status());
        return;
    }
    report_routine(app, resumed_status(outcome));
    for (const FailedWrite& failure : outcome.failures) {
        if (!failure.status_prefix.empty()) app.status_message = std::string(failure.status_prefix) + failure.error.text();
    }
}

void log_session(App& app) {
    Storage& storage = storage_of(app);
    if (!storage.recorder() || session_logged(app)) return;
    auto inserted =
        storage.recorder()->record_session(app.session.session_id, app.session.started_at_ms, app.learning.mode);
    if (!reported_write(app, inserted, "Could not create session: ")) return;
    storage.mark_session_written(app.session.session_id);
}

void log_frame(App& app) {
    Storage& storage = storage_of(app);
    if (!storage.recorder() || frame_logged(app)) return;
    log_session(app);
    if (!session_logged(app)) return;
    const FrameOnScreen& frame = app.frame;
    auto inserted = storage.recorder()->record_frame(app.session.session_id, frame.current_frame_id,
                                                     frame.shown_at_ms, frame.current_latent, frame.current_features,
                                                     app.learning.mode);
    if (!reported_write(app, inserted, "Could not log frame: ")) return;
    storage.mark_frame_written(frame.current_frame_id);
}

void log_event(App& app, std::int64_t ts, EventKind kind, std::int64_t rt_ms) {
    if (!storage_of(app).recorder()) return;
    log_frame(app);
    // The event is kept even when its frame or session row could not be written.
    auto inserted =
        storage_of(app).recorder()->record_event(app.session.session_id, app.frame.current_frame_id, ts, kind, rt_ms);
    reported_write(app, inserted, "Could not log event: ");
}

}  // namespace kova
