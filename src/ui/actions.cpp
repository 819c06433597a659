// The mode switch and the privacy controls acting on the App.
#include "ui/actions.hpp"

#include <string>

#include "app/advance_frame.hpp"
#include "app/app.hpp"
#include "app/persist_artefacts.hpp"
#include "app/session_log.hpp"

namespace kova {

void switch_mode(App& app, Mode mode) {
    if (mode == app.mode) return;
    app.mode = mode;
    const std::string_view name = mode_stored_name(mode);
    log_event(app, name, 0, app.now_ms());
    // Replaces any report of the event log.
    app.status_message = "Mode: " + std::string(name);
}

void enable_local_learning(App& app) {
    const std::int64_t now = app.now_ms();
    if (!app.store) {
        app.status_message = "Storage is unavailable, so consent cannot be persisted.";
        return;
    }
    if (auto saved = app.store->save_consent(true, now); !saved) {
        app.status_message = "Could not save consent: " + saved.error().text();
        return;
    }
    app.consent_granted = true;
    app.stored_book_revision.reset();  // what the store holds is not known here
    log_session(app);
    log_frame(app);
    persist_artefacts(app);
    // Replaces any report of the session, frame or artefact writes.
    app.status_message = "Local learning and encrypted identity storage enabled.";
}

void pause_local_learning(App& app) {
    const std::int64_t now = app.now_ms();
    if (app.store) {
        if (auto saved = app.store->save_consent(false, now); !saved) {
            app.status_message = "Could not update consent: " + saved.error().text();
            return;
        }
    }
    app.consent_granted = false;
    app.status_message = "Local learning paused. Existing data remains until deleted.";
}

void confirm_delete_local_data(App& app) {
    app.stored_book_revision.reset();
    std::string report = "Local data deleted.";
    if (app.store) {
        auto deleted = delete_local_data(app.store);
        app.storage_ok = app.store.has_value();
        if (!deleted) {
            app.status_message = "Could not delete data: " + deleted.error().text();
            return;
        }
        report = deletion_report(*deleted);
    }
    app.consent_granted = false;
    // The learned state starts afresh, as at a first start-up.
    const App fresh;
    app.reward_model = fresh.reward_model;
    app.signature_book = fresh.signature_book;
    app.book_changed();
    app.calibration = fresh.calibration;
    app.probe_state = fresh.probe_state;
    app.recent_responses = fresh.recent_responses;
    start_session(app, app.now_ms());
    app.next_frame_id = fresh.next_frame_id;
    app.confirm_delete = fresh.confirm_delete;
    app.status_message = report;
    advance_frame(app);
}

}  // namespace kova
