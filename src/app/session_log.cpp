#include "app/session_log.hpp"

#include <string>

#include "app/app.hpp"
#include "platform/platform.hpp"
#include "reward/mode.hpp"

namespace kova {

void start_session(App& app, std::int64_t t) {
    app.session_id = platform::new_uuid_v4();
    app.started_at_ms = t;
    app.shown_at_ms = t;
    if (app.clock.monotonic) app.shown_instant = app.now_instant();
    app.current_frame_id = 0;
    app.session_logged = false;
    app.frame_logged = false;
    app.session_stats = new_session_stats(t);
}

void log_session(App& app) {
    if (!app.consent_granted || app.session_logged || !app.store) return;
    auto inserted = app.store->insert_session(app.session_id, app.mode, app.started_at_ms);
    if (!inserted) {
        app.status_message = "Could not create session: " + inserted.error().text();
        return;
    }
    app.session_logged = true;
}

void log_frame(App& app) {
    if (!app.consent_granted || app.frame_logged) return;
    log_session(app);
    if (!app.session_logged || !app.store) return;
    auto inserted = app.store->insert_frame(app.current_frame_id, app.session_id, app.shown_at_ms, app.current_latent,
                                            app.current_features, app.mode);
    if (!inserted) {
        app.status_message = "Could not log frame: " + inserted.error().text();
        return;
    }
    app.frame_logged = true;
}

void log_event(App& app, std::string_view kind, std::int64_t rt_ms, std::int64_t ts) {
    if (!app.consent_granted) return;
    log_frame(app);
    // The event is kept even when its frame or session row could not be written.
    if (!app.store) return;
    auto inserted = app.store->insert_event(app.session_id, app.current_frame_id, ts, kind, rt_ms);
    if (!inserted) app.status_message = "Could not log event: " + inserted.error().text();
}

}  // namespace kova
