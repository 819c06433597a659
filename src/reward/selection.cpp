#include "reward/selection.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/app.hpp"
#include "common/numeric.hpp"
#include "features/features.hpp"
#include "identity/identity.hpp"
#include "render/pixel_field.hpp"
#include "store/session_log.hpp"

namespace kova {

namespace {

// Distance term: 1 at distance 1.5 from the nearest liked latent, falling linearly to
// 0 at distance 0 and at distance 3 and beyond; 0.5 while nothing has been liked.
float diversity(const App& app, const Latent& c) {
    if (app.liked_latents.empty()) return 0.5f;
    float dmin = std::numeric_limits<float>::infinity();
    for (const Latent& liked : app.liked_latents) {
        const float d = latent_distance(c, liked);
        if (d < dmin) dmin = d;
    }
    return 1.0f - std::fmin(1.0f, std::fabs(dmin - 1.5f) / 1.5f);
}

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

    SessionStats& stats = app.session_stats;
    if (stats.frames_since_like != std::numeric_limits<std::uint32_t>::max()) {
        stats.frames_since_like = stats.frames_since_like + 1;
    }

    render_pixel_field(app.pixel_field, app.current_latent, 0.0f);
    app.current_features = measure_features(app.pixel_field.pixels);

    stats.frames_shown = stats.frames_shown + 1;
    stats.last_activity_ms = now;
    if (from_cold_pool) stats.cold_frames = stats.cold_frames + 1;

    if (app.consent_granted) {
        log_session(app);
        log_frame(app);
    }
    run_identity_probe(app, now);
}

}  // namespace

ResponseContext response_context(const App& app, std::int64_t now) {
    std::uint32_t count = 0;
    std::uint32_t liked = 0;
    float liked_rt_sum = 0.0f;
    for (const ResponseRecord& r : app.recent_responses) {  // oldest first
        count = count + 1;
        if (r.liked) {
            liked = liked + 1;
            liked_rt_sum = liked_rt_sum + static_cast<float>(r.rt_ms);
        }
    }

    ResponseContext ctx{};
    ctx[0] = count == 0 ? 0.0f : static_cast<float>(liked) / static_cast<float>(count);
    ctx[1] = liked == 0 ? 0.5f
                        : clamp01(liked_rt_sum / static_cast<float>(liked) / 2000.0f);
    const std::optional<std::int64_t>& last_like = app.session_stats.last_like_ms;
    if (last_like) {
        const std::int64_t since = std::max<std::int64_t>(0, saturating_difference(now, *last_like));
        ctx[2] = std::fmin(1.0f, static_cast<float>(since) / 10000.0f);
    } else {
        ctx[2] = 1.0f;
    }
    ctx[3] = std::fmin(1.0f, static_cast<float>(app.session_stats.frames_since_like) / 20.0f);
    return ctx;
}

std::vector<Latent> make_candidates(App& app) {
    const SelectionSettings& settings = app.selection_settings;
    const std::uint64_t count = settings.candidate_count >= 5 ? settings.candidate_count : 4;
    const std::uint64_t m = std::max<std::uint64_t>(1, 2 * count / 3);
    const bool probe = app.mode == Mode::IdentityProbe && !app.liked_latents.empty();

    std::vector<Latent> candidates;
    candidates.reserve(count + (probe ? 2 : 0));
    for (std::uint64_t i = 0; i < m; ++i) {
        candidates.push_back(perturb_latent(app.rng, app.current_latent, settings.perturbation_scale));
    }
    for (std::uint64_t i = m; i < count; ++i) candidates.push_back(uniform_latent(app.rng));
    if (probe) {
        const Latent& last_liked = app.liked_latents.back();
        candidates.push_back(opposite_latent(last_liked));
        candidates.push_back(half_opposite_latent(last_liked));
    }
    return candidates;
}

std::vector<float> score_candidates(App& app, std::span<const Latent> candidates,
                                    const ResponseContext& ctx) {
    const SelectionSettings& settings = app.selection_settings;
    const bool probe_mode = app.mode == Mode::IdentityProbe;
    std::vector<float> scores(candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const ModelInput x = model_input(candidates[i], ctx);
        const float s = sigmoid(app.reward_model.predict(x));
        const float nov = app.reward_model.novelty(x);
        const float novn = nov / (nov + 1.0f);
        const float div = diversity(app, candidates[i]);
        const float probe = probe_mode ? novn * 0.4f + 0.2f : 0.0f;
        const float jitter = app.rng.uniform_float(-0.005f, 0.005f);
        scores[i] = probe + (settings.diversity_weight * div + (s + settings.novelty_weight * novn)) +
                    jitter;
    }
    return scores;
}

std::size_t choose_best(std::span<const float> scores) {
    float best = -std::numeric_limits<float>::infinity();
    std::size_t chosen = 0;
    for (std::size_t i = 0; i < scores.size(); ++i) {
        if (scores[i] > best) {
            best = scores[i];
            chosen = i;
        }
    }
    return chosen;
}

void advance_frame(App& app) {
    const std::int64_t now = std::max<std::int64_t>(0, app.now_ms());
    const ResponseContext ctx = response_context(app, now);

    if (app.mode == Mode::ColdStart && app.cold_cursor < kColdPoolSize) {
        const Latent chosen = app.cold_pool[app.cold_cursor];
        app.cold_cursor = app.cold_cursor + 1;
        if (app.cold_cursor == kColdPoolSize) app.mode = Mode::Entertainment;
        commit_frame(app, chosen, true, now);
        return;
    }

    const std::vector<Latent> candidates = make_candidates(app);
    const std::vector<float> scores = score_candidates(app, candidates, ctx);
    commit_frame(app, candidates[choose_best(scores)], false, now);
}

}  // namespace kova
