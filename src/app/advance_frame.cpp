/*
 * Picks a latent and makes it the frame on screen. The cold pool and the scored candidates are two
 * ways of choosing that both end in commit_frame, which numbers, draws, measures, counts and logs
 * the frame before probing. One wall-clock reading, held at zero or above, serves the whole step.
 */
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
    FrameOnScreen& frame = app.frame;
    frame.current_latent = chosen;
    frame.shown_instant = app.now_instant();
    frame.shown_at_ms = now;
    frame.from_cold_pool = from_cold_pool;
    // At the largest id the sum stays put instead of overflowing.
    frame.current_frame_id = frame.next_frame_id;
    frame.next_frame_id = saturating_sum(frame.next_frame_id, 1);

    // The features are measured from the pixels, so the drawing must come first.
    render_pixel_field(frame.pixel_field, frame.current_latent, 0.0f);
    frame.current_features = measure_features(frame.pixel_field.pixels);
    count_frame(app.session.session_stats, from_cold_pool, now);

    log_session(app);
    log_frame(app);
    run_identity_probe(app, now);
}

}  // namespace

void advance_frame(App& app) {
    const std::int64_t now = std::max<std::int64_t>(0, app.now_ms());
    Learning& learning = app.learning;
    const SessionStats& stats = app.session.session_stats;
    // Taken before commit_frame, whose count_frame call updates these same stats for the new
    // frame.
    const ResponseContext ctx =
        response_context(learning.recent_responses, stats.last_like_ms, stats.frames_since_like, now);

    if (learning.mode == Mode::ColdStart && learning.cold_cursor < kColdPoolSize) {
        const Latent chosen = learning.cold_pool[learning.cold_cursor];
        learning.cold_cursor = learning.cold_cursor + 1;
        // Taking the last index, kColdPoolSize - 1, switches the mode at once, yet that frame is
        // still committed as a cold-pool one.
        if (learning.cold_cursor == kColdPoolSize) learning.mode = Mode::Entertainment;
        commit_frame(app, chosen, true, now);
        return;
    }

    const ChoiceInputs in{learning.selection_settings, learning.reward_model, learning.mode,
                          app.frame.current_latent, learning.liked_latents};
    const std::vector<Latent> candidates = make_candidates(learning.rng, in);
    const std::vector<float> scores = score_candidates(learning.rng, in, candidates, ctx);
    commit_frame(app, candidates[choose_best(scores)], false, now);
}

}  // namespace kova
