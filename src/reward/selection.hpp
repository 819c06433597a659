// Choosing the next frame, and the answers (like, skip, timeout) that lead to it.
#pragma once

#include <cstdint>
#include <string_view>

#include "reward/reward_model.hpp"

namespace kova {

struct App;

// The four context values at `now` (Unix ms) from the response ring and like history.
ResponseContext response_context(const App& app, std::int64_t now);

// Makes a new current frame: the next cold-pool latent in cold-start mode while any
// remain, otherwise the best-scoring candidate. Renders, measures, logs, probes.
void advance_frame(App& app);

// A like of the frame on screen (ignored when it was already answered).
void record_like(App& app);
// A "skip" or "timeout" of the frame on screen (ignored when it was already answered).
void record_response(App& app, std::string_view kind);

}  // namespace kova
