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

}  // namespace

void ask_to_delete_local_data(App& app) { app.panel.confirm_delete = true; }

void confirm_delete_local_data(App& app) {
    const auto deleted = storage_of(app).delete_stored_rows();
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

void cancel_delete_local_data(App& app) { app.panel.confirm_delete = false; }

}  // namespace kova
