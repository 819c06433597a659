#include "app/record_response.hpp"

#include <algorithm>

#include "app/advance_frame.hpp"
#include "app/app.hpp"
#include "app/persist_artefacts.hpp"
#include "app/session_log.hpp"
#include "common/numeric.hpp"

namespace kova {

namespace {

// Milliseconds since the frame on screen was chosen; 0 when the clock went backwards.
std::int64_t reaction_time(const App& app, std::int64_t now) {
    return std::max<std::int64_t>(0, saturating_difference(now, app.frame.shown_at_ms));
}

// The model learns the answer `y` (1 for a like) to the frame on screen.
void learn_answer(App& app, std::int64_t now, float y) {
    Learning& learning = app.learning;
    const SessionStats& stats = app.session.session_stats;
    const ResponseContext ctx =
        response_context(learning.recent_responses, stats.last_like_ms, stats.frames_since_like, now);
    learning.reward_model.update(model_input(app.frame.current_latent, ctx), y);
}

// What every answer does after its own bookkeeping: remember it, log it, save, move on.
void finish_answer(App& app, EventKind kind, std::int64_t rt, bool liked, std::int64_t now) {
    remember_response(app.learning.recent_responses, ResponseRecord{rt, liked});
    log_event(app, now, kind, rt);
    persist_artefacts(app);
    advance_frame(app);
}

}  // namespace

void record_like(App& app) {
    const std::int64_t now = std::max<std::int64_t>(0, app.now_ms());
    const std::int64_t rt = reaction_time(app, now);
    learn_answer(app, now, 1.0f);
    const FrameOnScreen& frame = app.frame;
    remember_liked_latent(app.learning.liked_latents, frame.current_latent);
    count_like(app.session.session_stats, frame.current_latent, frame.current_features, rt, frame.from_cold_pool, now);
    finish_answer(app, EventKind::Like, rt, true, now);
}

void record_response(App& app, EventKind kind) {
    const std::int64_t now = std::max<std::int64_t>(0, app.now_ms());
    const std::int64_t rt = reaction_time(app, now);
    learn_answer(app, now, 0.0f);
    finish_answer(app, kind, rt, false, now);
}

}  // namespace kova
