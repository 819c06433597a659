/*
 * Passes what the evaluation does or reads on to the App's actions and fields. A program run
 * begins with start_app; for enrolment, allow_enrolment then gives it a store before enroll_as is
 * used. Several readers return references into the App, so these must not outlive it.
 * learned_state takes out what carry_over puts into a later App.
 */
#include "eval/app_adapter.hpp"

#include <stdlib.h>

#include <string>
#include <system_error>

#include "app/enroll_current_session.hpp"
#include "app/frame_loop.hpp"
#include "app/enable_local_learning.hpp"
#include "app/start_up.hpp"
#include "app/switch_mode.hpp"

namespace kova::eval {

App start_app(Clock clock) { return start_up(std::move(clock)); }

void choose_mode(App& app, Mode mode) { switch_mode(app, mode); }

SessionFolder::SessionFolder() {
    // mkdtemp writes the chosen name over the X's in this string. If it fails, `path` stays empty
    // and the destructor removes nothing.
    std::string pattern = (std::filesystem::temp_directory_path() / "kova-eval-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
}

SessionFolder::~SessionFolder() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
}

void allow_enrolment(App& app, const SessionFolder& folder) {
    // The store is opened first, so that learning is enabled on the one in this folder.
    open_store_in(app, folder.path);
    enable_local_learning(app);
}

void enroll_as(App& app, const std::string& name) {
    app.panel.enroll_name = name;
    enroll_current_session(app);
}

std::int64_t frame_on_screen(const App& app) { return app.frame.current_frame_id; }
std::uint32_t session_likes(const App& app) { return app.session.session_stats.likes; }
const Latent& latent_on_screen(const App& app) { return app.frame.current_latent; }

Picture picture_on_screen(const App& app) {
    return Picture{app.frame.current_features, app.frame.pixel_field.pixels, app.frame.current_latent};
}

std::chrono::nanoseconds frame_time_limit(const App& app) { return scene_limit(app.panel.scene_seconds); }
std::chrono::nanoseconds default_frame_time_limit() { return scene_limit(PanelFields{}.scene_seconds); }
void set_scene_seconds(App& app, float seconds) { app.panel.scene_seconds = seconds; }

const ProbeState& probe_result(const App& app) { return app.identity.probe_state; }
const SessionStats& session_figures(const App& app) { return app.session.session_stats; }
const SignatureBook& enrolled_viewers(const App& app) { return app.identity.viewers.book(); }
const Calibration& probe_calibration(const App& app) { return app.identity.calibration; }
const RewardModel& preference_model(const App& app) { return app.learning.reward_model; }

Learned learned_state(const App& app) { return Learned{app.learning.reward_model, app.identity.viewers.book()}; }

void carry_over(App& app, const Learned& learned) {
    // Only the model and the book are carried; the calibration and session figures stay those of
    // the new App.
    app.learning.reward_model = learned.model;
    app.identity.viewers.replace(learned.book);
}

}  // namespace kova::eval
