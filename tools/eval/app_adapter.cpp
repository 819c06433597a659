#include "eval/app_adapter.hpp"

#include "app/enroll_current_session.hpp"
#include "app/frame_loop.hpp"
#include "ui/actions.hpp"

namespace kova::eval {

App start_app(Clock clock) { return App::make_new(std::move(clock)); }

void choose_mode(App& app, Mode mode) { switch_mode(app, mode); }

void allow_enrolment(App& app) { app.consent_granted = true; }

void enroll_as(App& app, const std::string& name) {
    app.enroll_name = name;
    enroll_current_session(app);
}

std::int64_t frame_on_screen(const App& app) { return app.current_frame_id; }
std::uint32_t session_likes(const App& app) { return app.session_stats.likes; }
const Latent& latent_on_screen(const App& app) { return app.current_latent; }

Picture picture_on_screen(const App& app) {
    return Picture{app.current_features, app.pixel_field.pixels, app.current_latent};
}

std::chrono::nanoseconds frame_time_limit(const App& app) { return scene_limit(app.scene_seconds); }

const ProbeState& probe_result(const App& app) { return app.probe_state; }
const SessionStats& session_figures(const App& app) { return app.session_stats; }
const SignatureBook& enrolled_viewers(const App& app) { return app.signature_book; }
const Calibration& probe_calibration(const App& app) { return app.calibration; }
const RewardModel& preference_model(const App& app) { return app.reward_model; }

Learned learned_state(const App& app) { return Learned{app.reward_model, app.signature_book}; }

void carry_over(App& app, const Learned& learned) {
    app.reward_model = learned.model;
    app.signature_book = learned.book;
    app.book_changed();
}

}  // namespace kova::eval
