// The running session's counters and accumulators, the source of its signature.
#pragma once

#include <cstdint>
#include <optional>

#include "features/features.hpp"
#include "latent/latent.hpp"

namespace kova {

// Per-session counters and accumulators; a new session replaces them wholesale.
struct SessionStats {
    std::optional<std::int64_t> last_like_ms;
    RunningStats<kLatentDims> liked_latent_stats;
    RunningStats<kFeatureCount> liked_feature_stats;
    std::int64_t session_start_ms = 0;
    std::int64_t last_activity_ms = 0;
    double rt_sum = 0, rt_sq_sum = 0;
    double interval_sum = 0, interval_sq_sum = 0;
    std::uint32_t frames_shown = 0, likes = 0, rt_count = 0, interval_count = 0;
    std::uint32_t cold_frames = 0, cold_likes = 0;
    std::uint32_t frames_since_like = 0;  // saturating
};

// The counters of a session that starts at `t` (Unix ms).
SessionStats new_session_stats(std::int64_t t);

// A new frame on screen at `now`: frames shown, frames since the latest like
// (saturating) and the cold-pool count.
void count_frame(SessionStats& stats, bool from_cold_pool, std::int64_t now);

// A like at `now` of the frame showing `latent` and `features`, `rt` ms after it was
// chosen: the like counts, the liked latent and feature accumulators, the reaction
// times and the gap since the previous like.
void count_like(SessionStats& stats, const Latent& latent, const FrameFeatures& features, std::int64_t rt,
                bool from_cold_pool, std::int64_t now);

}  // namespace kova
