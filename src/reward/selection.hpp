// Choosing the next frame, and the answers (like, skip, timeout) that lead to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "reward/reward_model.hpp"

namespace kova {

struct App;

// The four context values at `now` (Unix ms) from the response ring and like history.
ResponseContext response_context(const App& app, std::int64_t now);

// The candidate latents of one model-driven choice, in scoring order: perturbations of
// the current latent, uniform latents, then (identity-probe mode with at least one
// like) the opposite and half-opposite of the latest liked latent. Draws from app.rng.
std::vector<Latent> make_candidates(App& app);

// The score of each candidate in order: predicted like probability, the novelty bonus,
// the distance-from-likes term, the identity-probe bonus and one jitter draw from
// app.rng per candidate. ctx is the response context of this choice.
std::vector<float> score_candidates(App& app, std::span<const Latent> candidates,
                                    const ResponseContext& ctx);

// Index of the first strictly greatest score; 0 when none beats -inf (NaN never wins).
std::size_t choose_best(std::span<const float> scores);

// Makes a new current frame: the next cold-pool latent in cold-start mode while any
// remain, otherwise the best-scoring candidate. Renders, measures, logs, probes.
void advance_frame(App& app);

// A like of the frame on screen (ignored when it was already answered).
void record_like(App& app);
// A "skip" or "timeout" of the frame on screen (ignored when it was already answered).
void record_response(App& app, std::string_view kind);

}  // namespace kova
