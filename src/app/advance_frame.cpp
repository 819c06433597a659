#include "app/advance_frame.hpp"

#include <algorithm>
#include <vector>

#include "app/app.hpp"
#include "app/run_identity_probe.hpp"
#include "app/session_log.hpp"
#include "common/numeric.hpp"

namespace kova {

namespace {

// Everything of a new current frame except how its latent was chosen.
void commit_frame(App& app, const Latent& chosen, bool from_cold_pool, std::int64_t now) {
    app.current_latent = chosen;
    app.shown_instant = app.now_instant();
    app.shown_at_ms = now;
    app.from_cold_pool = from_cold_pool;
    app.responded = false;
    app.frame_logged = false;
    app.current_frame_id = app.next_frame_id;
    app.next_frame_id = saturating_sum(app.next_frame_id, 1);

    render_pixel_field(app.pixel_field, app.current_latent, 0.0f);
    app.current_features = measure_features(app.pixel_field.pixels);
    count_frame(app.session_stats, from_cold_pool, now);

    if (app.consent_granted) {
        log_session(app);
        log_frame(app);
    }
    run_identity_probe(app, now);
}

}  // namespace

void advance_frame(App& app) {
    const std::int64_t now = std::max<std::int64_t>(0, app.now_ms());
    const ResponseContext ctx = response_context(app.recent_responses, app.session_stats.last_like_ms,
                                                 app.session_stats.frames_since_like, now);

    if (app.mode == Mode::ColdStart && app.cold_cursor < kColdPoolSize) {
        const Latent chosen = app.cold_pool[app.cold_cursor];
        app.cold_cursor = app.cold_cursor + 1;
        if (app.cold_cursor == kColdPoolSize) app.mode = Mode::Entertainment;
        commit_frame(app, chosen, true, now);
        return;
    }

    const ChoiceInputs in{app.selection_settings, app.reward_model, app.mode, app.current_latent, app.liked_latents};
    const std::vector<Latent> candidates = make_candidates(app.rng, in);
    const std::vector<float> scores = score_candidates(app.rng, in, candidates, ctx);
    commit_frame(app, candidates[choose_best(scores)], false, now);
}

}  // namespace kova
