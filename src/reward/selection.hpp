// Choosing the next frame by the model: the response context, the candidates, their
// scores and the best of them, and the bounded histories the choice reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "latent/latent.hpp"
#include "reward/mode.hpp"
#include "reward/reward_model.hpp"

namespace kova {

// One answer to a frame, kept for the response context.
struct ResponseRecord {
    std::int64_t rt_ms = 0;
    bool liked = false;
};

struct SelectionSettings {
    std::uint32_t candidate_count = 24;
    float novelty_weight = 0.25f;
    float diversity_weight = 0.2f;
    float perturbation_scale = 0.1f;
};

inline constexpr std::size_t kMaxLikedLatents = 64;
inline constexpr std::size_t kMaxRecentResponses = 80;

// Positions in a ResponseContext.
namespace context_at {
inline constexpr std::size_t kLikeRate = 0;
inline constexpr std::size_t kLikedRt = 1;
inline constexpr std::size_t kSinceLike = 2;
inline constexpr std::size_t kFramesWithoutLike = 3;
}  // namespace context_at

// Appends a liked latent, dropping the oldest beyond kMaxLikedLatents.
void remember_liked_latent(std::deque<Latent>& liked, const Latent& latent);
// Appends an answer, dropping the oldest beyond kMaxRecentResponses.
void remember_response(std::deque<ResponseRecord>& recent, ResponseRecord record);

// The four context values at `now` (Unix ms) from the answers (oldest first), the
// session's latest like and its frames since that like.
ResponseContext response_context(const std::deque<ResponseRecord>& recent, std::optional<std::int64_t> last_like_ms,
                                 std::uint32_t frames_since_like, std::int64_t now);

// What a model-driven choice reads besides the generator.
struct ChoiceInputs {
    const SelectionSettings& settings;
    const RewardModel& model;
    Mode mode;
    const Latent& current;             // the latent on screen
    const std::deque<Latent>& liked;   // oldest first
};

// The candidate latents of one model-driven choice, in scoring order: perturbations of
// the current latent, uniform latents, then (identity-probe mode with at least one
// like) the opposite and half-opposite of the latest liked latent. Draws from `rng`.
std::vector<Latent> make_candidates(Rng& rng, const ChoiceInputs& in);

// The score of each candidate in order: predicted like probability, the novelty bonus,
// the distance-from-likes term, the identity-probe bonus and one jitter draw from
// `rng` per candidate. ctx is the response context of this choice.
std::vector<float> score_candidates(Rng& rng, const ChoiceInputs& in, std::span<const Latent> candidates,
                                    const ResponseContext& ctx);

// Index of the first strictly greatest score; 0 when none beats -inf (NaN never wins).
std::size_t choose_best(std::span<const float> scores);

}  // namespace kova
