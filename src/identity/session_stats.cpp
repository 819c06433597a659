/*
 * Keeps a session's running totals, so that its signature can be computed at any moment without
 * storing single frames or likes. new_session_stats sets both clocks to the start, count_frame
 * records what was shown, and count_like adds a like and resets the frames-since-like counter that
 * count_frame raises. Spreads come later from the paired sums and sums of squares.
 */
#include "identity/session_stats.hpp"

#include <limits>

#include "common/numeric.hpp"

namespace kova {

SessionStats new_session_stats(std::int64_t t) {
    SessionStats stats;
    stats.session_start_ms = t;
    stats.last_activity_ms = t;
    return stats;
}

void count_frame(SessionStats& stats, bool from_cold_pool, std::int64_t now) {
    if (stats.frames_since_like != std::numeric_limits<std::uint32_t>::max()) {
        stats.frames_since_like = stats.frames_since_like + 1;
    }
    stats.frames_shown = stats.frames_shown + 1;
    stats.last_activity_ms = now;
    if (from_cold_pool) stats.cold_frames = stats.cold_frames + 1;
}

void count_like(SessionStats& stats, const Latent& latent, const FrameFeatures& features, std::int64_t rt,
                bool from_cold_pool, std::int64_t now) {
    stats.likes = stats.likes + 1;
    stats.liked_latent_stats.push(latent);
    stats.liked_feature_stats.push(features);

    const double rt_d = static_cast<double>(rt);
    stats.rt_count = stats.rt_count + 1;
    stats.rt_sum = stats.rt_sum + rt_d;
    stats.rt_sq_sum = stats.rt_sq_sum + rt_d * rt_d;

    // The first like has no gap, so likes at 1000, 4000 and 6000 ms give two gaps, 3000 and 2000.
    // last_like_ms must be read here before it is overwritten below.
    if (stats.last_like_ms) {
        // The gap between likes is not clamped: a clock that went back gives a negative one.
        const double gap = static_cast<double>(saturating_difference(now, *stats.last_like_ms));
        stats.interval_count = stats.interval_count + 1;
        stats.interval_sum = stats.interval_sum + gap;
        stats.interval_sq_sum = stats.interval_sq_sum + gap * gap;
    }

    stats.last_like_ms = now;
    stats.last_activity_ms = now;
    if (from_cold_pool) stats.cold_likes = stats.cold_likes + 1;
    stats.frames_since_like = 0;
}

}  // namespace kova
