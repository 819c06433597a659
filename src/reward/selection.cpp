/*
 * Turns the response history into four context values, builds a list of candidate latents, scores
 * each with the model plus bonuses, and picks one. The context from response_context goes into
 * score_candidates, whose scores keep the order of make_candidates, so the index from choose_best
 * points into that same list. Building and scoring both draw from the caller's generator, so the
 * order of calls and draws affects the outcome for a given seed.
 */
#include "reward/selection.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/numeric.hpp"

namespace kova {

namespace {

// Distance term: 1 at distance 1.5 from the nearest liked latent, falling linearly to
// 0 at distance 0 and at distance 3 and beyond; 0.5 while nothing has been liked.
float diversity(const std::deque<Latent>& liked_latents, const Latent& c) {
    if (liked_latents.empty()) return 0.5f;
    float dmin = std::numeric_limits<float>::infinity();
    for (const Latent& liked : liked_latents) {
        const float d = latent_distance(c, liked);
        if (d < dmin) dmin = d;
    }
    // A nearest distance of 0.75 gives 1 - 0.75 / 1.5 = 0.5. A NaN distance never passes the test
    // above; if every one is NaN, dmin stays infinite and the term is 0.
    return 1.0f - std::fmin(1.0f, std::fabs(dmin - 1.5f) / 1.5f);
}

}  // namespace

void remember_liked_latent(std::deque<Latent>& liked, const Latent& latent) {
    // The newest entry has to stay at the back, where make_candidates looks for the latest like.
    liked.push_back(latent);
    while (liked.size() > kMaxLikedLatents) liked.pop_front();
}

void remember_response(std::deque<ResponseRecord>& recent, ResponseRecord record) {
    recent.push_back(record);
    while (recent.size() > kMaxRecentResponses) recent.pop_front();
}

ResponseContext response_context(const std::deque<ResponseRecord>& recent, std::optional<std::int64_t> last_like_ms,
                                 std::uint32_t frames_since_like, std::int64_t now) {
    std::uint32_t count = 0;
    std::uint32_t liked = 0;
    float liked_rt_sum = 0.0f;
    for (const ResponseRecord& r : recent) {  // oldest first
        count = count + 1;
        if (r.liked) {
            liked = liked + 1;
            liked_rt_sum = liked_rt_sum + static_cast<float>(r.rt_ms);
        }
    }

    ResponseContext ctx{};
    ctx[context_at::kLikeRate] = count == 0 ? 0.0f : static_cast<float>(liked) / static_cast<float>(count);
    // Likes answered in 500 and 1500 ms average 1000 ms, giving 0.5, the same value as having no
    // likes.
    ctx[context_at::kLikedRt] = liked == 0 ? 0.5f : clamp01(liked_rt_sum / static_cast<float>(liked) / 2000.0f);
    if (last_like_ms) {
        // A clock set back would make the span negative; it then counts as 0.
        const std::int64_t since = std::max<std::int64_t>(0, saturating_difference(now, *last_like_ms));
        ctx[context_at::kSinceLike] = std::fmin(1.0f, static_cast<float>(since) / 10000.0f);
    } else {
        ctx[context_at::kSinceLike] = 1.0f;
    }
    ctx[context_at::kFramesWithoutLike] = std::fmin(1.0f, static_cast<float>(frames_since_like) / 20.0f);
    return ctx;
}

std::vector<Latent> make_candidates(Rng& rng, const ChoiceInputs& in) {
    // Settings below 5 all give 4 candidates, split 2 and 2; the default 24 gives 16 perturbations
    // and 8 uniform latents. The 64-bit type keeps 2 * count from overflowing.
    const std::uint64_t count = in.settings.candidate_count >= 5 ? in.settings.candidate_count : 4;
    const std::uint64_t m = std::max<std::uint64_t>(1, 2 * count / 3);
    const bool probe = in.mode == Mode::IdentityProbe && !in.liked.empty();

    std::vector<Latent> candidates;
    candidates.reserve(count + (probe ? 2 : 0));
    for (std::uint64_t i = 0; i < m; ++i) {
        candidates.push_back(perturb_latent(rng, in.current, in.settings.perturbation_scale));
    }
    for (std::uint64_t i = m; i < count; ++i) candidates.push_back(uniform_latent(rng));
    if (probe) {
        const Latent& last_liked = in.liked.back();
        candidates.push_back(opposite_latent(last_liked));
        candidates.push_back(half_opposite_latent(last_liked));
    }
    return candidates;
}

std::vector<float> score_candidates(Rng& rng, const ChoiceInputs& in, std::span<const Latent> candidates,
                                    const ResponseContext& ctx) {
    const bool probe_mode = in.mode == Mode::IdentityProbe;
    std::vector<float> scores(candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const ModelInput x = model_input(candidates[i], ctx);
        const float s = sigmoid(in.model.predict(x));
        const float nov = in.model.novelty(x);
        // Squashes a non-negative novelty into the range from 0 to 1: 1 becomes 0.5, 3 becomes
        // 0.75. In probe mode the bonus then runs from 0.2 towards 0.6.
        const float novn = nov / (nov + 1.0f);
        const float div = diversity(in.liked, candidates[i]);
        const float probe = probe_mode ? novn * 0.4f + 0.2f : 0.0f;
        const float jitter = rng.uniform_float(-0.005f, 0.005f);
        scores[i] = probe + (in.settings.diversity_weight * div + (s + in.settings.novelty_weight * novn)) + jitter;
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

}  // namespace kova
