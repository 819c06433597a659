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
    return std::max<std::int64_t>(0, saturating_difference(now, app.shown_at_ms));
}

// The model learns the answer `y` (1 for a like) to the frame on screen.
void learn_answer(App& app, std::int64_t now, float y) {
    const ResponseContext ctx = response_context(app.recent_responses, app.session_stats.last_like_ms,
                                                 app.session_stats.frames_since_like, now);
    app.reward_model.update(model_input(app.current_latent, ctx), y);
}

// What every answer does after its own bookkeeping: remember it, log it, save, move on.
void finish_answer(App& app, std::string_view kind, std::int64_t rt, bool liked, std::int64_t now) {
    remember_response(app.recent_responses, ResponseRecord{rt, liked});
    log_event(app, kind, rt, now);
    persist_artefacts(app);
    advance_frame(app);
}

}  // namespace

bool record_like(App& app) {
    if (app.responded) return false;
    const std::int64_t now = std::max<std::int64_t>(0, app.now_ms());
    const std::int64_t rt = reaction_time(app, now);
    learn_answer(app, now, 1.0f);
    remember_liked_latent(app.liked_latents, app.current_latent);
    count_like(app.session_stats, app.current_latent, app.current_features, rt, app.from_cold_pool, now);
    app.responded = true;
    finish_answer(app, "like", rt, true, now);
    return true;
}

bool record_response(App& app, std::string_view kind) {
    if (app.responded) return false;
    const std::int64_t now = std::max<std::int64_t>(0, app.now_ms());
    const std::int64_t rt = reaction_time(app, now);
    learn_answer(app, now, 0.0f);
    finish_answer(app, kind, rt, false, now);
    return true;
}

}  // namespace kova
