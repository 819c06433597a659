// The 80-value session signature and its normalized form.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "identity/signature.hpp"

namespace kova {

using namespace signature_at;

namespace {

static_assert(kLatentVar == kLatentMean + kLatentDims);
static_assert(kFeatureMean == kLatentVar + kLatentDims);
static_assert(kFeatureVar == kFeatureMean + kFeatureCount);
static_assert(kLikeRate == kFeatureVar + kFeatureCount);

// Copies the running mean and the sample variance (m2 / (n - 1), zero below two
// samples) of one accumulator into the signature.
template <std::size_t D>
void put_mean_and_variance(SessionSignature& s, const RunningStats<D>& stats, std::size_t mean_at,
                           std::size_t var_at) {
    for (std::size_t i = 0; i < D; ++i) s[mean_at + i] = stats.mean[i];
    if (stats.n >= 2) {
        const float inv = 1.0f / static_cast<float>(stats.n - 1);
        for (std::size_t i = 0; i < D; ++i) s[var_at + i] = stats.m2[i] * inv;
    } else {
        for (std::size_t i = 0; i < D; ++i) s[var_at + i] = 0.0f;
    }
}

float ratio(std::uint32_t num, std::uint32_t den) {
    return den == 0 ? 0.0f : static_cast<float>(num) / static_cast<float>(den);
}

// Population spread (divided by the count) from a sum of squares and the mean, in double.
double population_spread(double sq_sum, std::uint32_t count, double mean) {
    return std::sqrt(std::max(0.0, sq_sum / count - mean * mean));
}

// max(0, now - start) without signed overflow for any pair of inputs.
float age_ms(std::int64_t now, std::int64_t start) {
    if (now <= start) return 0.0f;
    const std::uint64_t diff = static_cast<std::uint64_t>(now) - static_cast<std::uint64_t>(start);
    return static_cast<float>(diff);
}

}  // namespace

SessionSignature compute_session_signature(const SessionStats& stats, std::int64_t now) {
    SessionSignature s{};
    put_mean_and_variance(s, stats.liked_latent_stats, kLatentMean, kLatentVar);
    put_mean_and_variance(s, stats.liked_feature_stats, kFeatureMean, kFeatureVar);

    s[kLikeRate] = ratio(stats.likes, stats.frames_shown);

    if (stats.rt_count > 0) {
        const double m = stats.rt_sum / stats.rt_count;
        s[kMeanRt] = static_cast<float>(m);
        if (stats.rt_count >= 2)
            s[kRtSpread] = static_cast<float>(population_spread(stats.rt_sq_sum, stats.rt_count, m));
    }

    // Burstiness: -1 for perfectly regular gaps between likes, towards +1 for bursts.
    if (stats.interval_count >= 2) {
        const double m = stats.interval_sum / stats.interval_count;
        const double sd = population_spread(stats.interval_sq_sum, stats.interval_count, m);
        s[kBurstiness] = static_cast<float>((sd - m) / (m + sd + 0.000001));
    }

    s[kColdLikeRate] = ratio(stats.cold_likes, stats.cold_frames);
    s[kLikes] = static_cast<float>(stats.likes);
    s[kFrames] = static_cast<float>(stats.frames_shown);
    s[kAgeMs] = age_ms(now, stats.session_start_ms);
    return s;
}

SessionSignature normalize_signature(const SessionSignature& s) {
    SessionSignature x = s;
    x[kMeanRt] = s[kMeanRt] / 2000.0f;
    x[kRtSpread] = s[kRtSpread] / 1000.0f;
    x[kLikes] = std::min(1.0f, s[kLikes] / 50.0f);
    x[kFrames] = std::min(1.0f, s[kFrames] / 200.0f);
    // The age stays in milliseconds here, so this entry is 1 once the session is 0.6 s
    // old; stored signatures were built this way and the probe must compare alike.
    x[kAgeMs] = std::min(1.0f, s[kAgeMs] / 600.0f);
    return x;
}

}  // namespace kova
