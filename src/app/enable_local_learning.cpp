/*
 * Turns learning on behind a chain of refusals: a running check, a running job, missing storage,
 * then a consent save that fails. Each sets its own status message and returns before anything is
 * logged or persisted.
 */
#include "app/enable_local_learning.hpp"

#include "app/app.hpp"
#include "app/persist_artefacts.hpp"
#include "app/session_log.hpp"
#include "app/storage.hpp"

namespace kova {

void enable_local_learning(App& app) {
    if (storage_of(app).checking()) {
        app.status_message = kCheckingRefusal;
        return;
    }
    if (const LongJob* job = storage_of(app).job()) {
        app.status_message = job_refusal(job->kind());
        return;
    }
    if (!storage_of(app).storage_ok()) {
        app.status_message = "Storage is unavailable, so consent cannot be persisted.";
        return;
    }
    if (auto granted = storage_of(app).grant_consent(app.now_ms()); !granted) {
        app.status_message = "Could not save consent: " + granted.error().text();
        return;
    }
    // These follow the grant because the session and its current frame may predate consent.
    log_session(app);
    log_frame(app);
    persist_artefacts(app);
    // Replaces any report of the session, frame or artefact writes.
    app.status_message = "Local learning and encrypted identity storage enabled.";
}

}  // namespace kova
