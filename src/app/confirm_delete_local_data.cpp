#include "app/confirm_delete_local_data.hpp"

#include "app/advance_frame.hpp"
#include "app/app.hpp"
#include "app/session_log.hpp"
#include "app/storage.hpp"

namespace kova {

namespace {

// The learned state starts afresh, as at a first start-up: the preference model and
// the recent answers, the enrolled viewers, the calibration and the probe's verdict,
// the session and the frame numbering. Kept as they are: the mode, the liked latents,
// the generator and its cold pool, the scene length, the enrolment name, and the data
// folder with its store and key.
void forget_learned_state(App& app) {
    app.learning.reward_model = RewardModel::make_new();
    app.learning.recent_responses.clear();
    app.identity.viewers.replace(SignatureBook{});
    app.identity.calibration = Calibration{};
    app.identity.probe_state = ProbeState{};
    start_session(app, app.now_ms());
    app.frame.next_frame_id = 1;
}

// What a deletion came to: the learned state starts afresh after one that succeeded.
void deletion_ended(App& app, const Result<Deletion>& deleted) {
    if (!deleted) {
        // Nothing was deleted: learning goes on, waiting rows and all.
        report_failure(app, "Could not delete data: " + deleted.error().text());
        return;
    }
    forget_learned_state(app);
    app.panel.confirm_delete = false;
    app.status_message = deletion_report(*deleted);
    advance_frame(app);
}

}  // namespace

void ask_to_delete_local_data(App& app) { app.panel.confirm_delete = true; }

void confirm_delete_local_data(App& app) {
    Storage& storage = storage_of(app);
    if (storage_of(app).checking()) {
        app.status_message = kCheckingRefusal;
        return;
    }
    if (const LongJob* job = storage.job()) {
        app.status_message = job_refusal(job->kind());
        return;
    }
    if (!storage.store()) {
        deletion_ended(app, storage.delete_stored_rows());
        return;
    }
    // Consent ends at the press: no row is written after it, and answers given while
    // the deletion runs stay in memory. Rows still waiting for a busy database keep
    // learning on and nothing is deleted.
    if (auto started = storage.start_deletion(); !started) {
        report_failure(app, "Could not delete data: " + started.error().text());
    }
}

void finish_delete_local_data(App& app, LongJob::DeletionDone done) {
    storage_of(app).end_deletion(std::move(done.store), done.deleted.has_value());
    deletion_ended(app, done.deleted);
}

std::string job_refusal(JobKind kind) {
    return kind == JobKind::Export ? "The export is still running; try again once it has finished."
                                   : "The deletion is still running; try again once it has finished.";
}

void cancel_delete_local_data(App& app) { app.panel.confirm_delete = false; }

}  // namespace kova
