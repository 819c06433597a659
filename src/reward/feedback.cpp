/*
 * Turns an answer to the frame on screen into one training step for the reward model, plus the
 * records kept about it. A like trains towards 1 and also feeds the liked latents and the session
 * statistics, while the other path trains towards 0 and leaves both alone. The two paths end
 * alike: response history, event log, saving, then the next frame, so the model and history are
 * updated before anything is saved.
 */
#include <algorithm>
#include <limits>

#include "app/app.hpp"
#include "common/numeric.hpp"
#include "reward/selection.hpp"
#include "store/artefacts.hpp"
#include "store/session_log.hpp"

namespace kova {

namespace {

// Milliseconds since the frame on screen was chosen; 0 when the clock went backwards.
std::int64_t reaction_time(const App& app, std::int64_t now) {
    return std::max<std::int64_t>(0, saturating_difference(now, app.shown_at_ms));
}

void remember_response(App& app, std::int64_t rt, bool liked) {
    app.recent_responses.push_back(ResponseRecord{rt, liked});
    while (app.recent_responses.size() > kMaxRecentResponses) app.recent_responses.pop_front();
}

}  // namespace

void record_like(App& app) {
    if (app.responded) return;
    const std::int64_t now = std::max<std::int64_t>(0, app.now_ms());
    const std::int64_t rt = reaction_time(app, now);
    // Taken before the statistics and history below change, so the model trains on the context as
    // it stood when the answer came.
    const ResponseContext ctx = response_context(app, now);

    app.reward_model.update(model_input(app.current_latent, ctx), 1.0f);

    app.liked_latents.push_back(app.current_latent);
    while (app.liked_latents.size() > kMaxLikedLatents) app.liked_latents.pop_front();

    SessionStats& stats = app.session_stats;
    stats.likes = stats.likes + 1;
    stats.liked_latent_stats.push(app.current_latent);
    stats.liked_feature_stats.push(app.current_features);

    const double rt_d = static_cast<double>(rt);
    // Count, sum and sum of squares give mean and variance without keeping samples: 400 and 600 ms
    // leave 2, 1000 and 520000, hence mean 500 and variance 260000 - 250000 = 10000.
    stats.rt_count = stats.rt_count + 1;
    stats.rt_sum = stats.rt_sum + rt_d;
    stats.rt_sq_sum = stats.rt_sq_sum + rt_d * rt_d;

    // Must run before last_like_ms is overwritten below, or the gap would be 0. With no earlier
    // like there is no interval to add.
    if (stats.last_like_ms) {
        // The gap between likes is not clamped: a clock that went back gives a negative one.
        const double gap = static_cast<double>(saturating_difference(now, *stats.last_like_ms));
        stats.interval_count = stats.interval_count + 1;
        stats.interval_sum = stats.interval_sum + gap;
        stats.interval_sq_sum = stats.interval_sq_sum + gap * gap;
    }

    stats.last_like_ms = now;
    stats.last_activity_ms = now;
    if (app.from_cold_pool) stats.cold_likes = stats.cold_likes + 1;
    app.responded = true;
    stats.frames_since_like = 0;

    remember_response(app, rt, true);
    log_event(app, "like", rt, now);
    persist_artefacts(app);
    advance_frame(app);
}

void record_response(App& app, std::string_view kind) {
    if (app.responded) return;
    const std::int64_t now = std::max<std::int64_t>(0, app.now_ms());
    const std::int64_t rt = reaction_time(app, now);
    const ResponseContext ctx = response_context(app, now);

    app.reward_model.update(model_input(app.current_latent, ctx), 0.0f);

    remember_response(app, rt, false);
    log_event(app, kind, rt, now);
    persist_artefacts(app);
    advance_frame(app);
}

}  // namespace kova
