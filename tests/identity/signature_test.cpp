// The 80-value session signature and its normalization.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "identity/identity_fixture.hpp"

namespace kova::test {
namespace {

// Builds synthetic session statistics, turns them into an 80-entry signature at a given time, and
// checks single entries against values worked out by hand. Tests start from fresh_stats(), add
// frames and likes through the shared helpers, then call compute_session_signature. The
// normalization tests fill a signature directly, so they don't depend on how one is computed.
// Order matters when likes are added, because burstiness comes from the gaps between consecutive
// like times.
constexpr std::int64_t kNow = kSessionStart + 5000;

// Start and last activity share one instant and the other fields keep their defaults, so a test's
// expected values come from what it adds itself.
SessionStats fresh_stats() {
    SessionStats s;
    s.session_start_ms = kSessionStart;
    s.last_activity_ms = kSessionStart;
    return s;
}

// The like adds no frame of its own: three frames and one like give a rate of 1/3, and one cold
// like over two cold frames gives 0.5.
TEST(SessionSignature, ThreeFramesOneLike) {
    SessionStats stats = fresh_stats();
    show_frames(stats, 1);
    show_frames(stats, 2, /*from_cold_pool=*/true);
    const Latent latent = sample_latent(3);
    const FrameFeatures features = sample_features(3);
    add_like(stats, latent, features, 640, kSessionStart + 2000, /*from_cold_pool=*/true);

    const SessionSignature s = compute_session_signature(stats, kNow);
    using namespace signature_at;
    for (std::size_t i = 0; i < 24; ++i) EXPECT_EQ(s[kLatentMean + i], latent[i]) << i;
    // One like is a single sample. The n - 1 divisor would be zero here, so the variances have to
    // be reported as 0 instead of NaN.
    for (std::size_t i = kLatentVar; i < kFeatureMean; ++i) EXPECT_EQ(s[i], 0.0f) << i;
    for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(s[kFeatureMean + i], features[i]) << i;
    for (std::size_t i = kFeatureVar; i < kLikeRate; ++i) EXPECT_EQ(s[i], 0.0f) << i;
    EXPECT_EQ(s[signature_at::kLikeRate], 1.0f / 3.0f);
    EXPECT_EQ(s[signature_at::kMeanRt], 640.0f);
    EXPECT_EQ(s[signature_at::kRtSpread], 0.0f);
    EXPECT_EQ(s[signature_at::kBurstiness], 0.0f);
    EXPECT_EQ(s[signature_at::kColdLikeRate], 0.5f);
    EXPECT_EQ(s[signature_at::kLikes], 1.0f);
    EXPECT_EQ(s[signature_at::kFrames], 3.0f);
    EXPECT_EQ(s[signature_at::kAgeMs], 5000.0f);
}

// With no frames and no likes each ratio has a zero denominator, and the signature must hold 0
// there. Entry 79, the age, is the one value that still moves.
TEST(SessionSignature, EmptySessionHasZeroRates) {
    const SessionSignature s = compute_session_signature(fresh_stats(), kNow);
    for (std::size_t i = 0; i < 79; ++i) EXPECT_EQ(s[i], 0.0f) << i;
    EXPECT_EQ(s[signature_at::kAgeMs], 5000.0f);
}

// Entries 24-47 and 60-71 divide by n - 1, not by n.
TEST(SessionSignature, VectorVariancesAreSampleVariances) {
    SessionStats stats = fresh_stats();
    // The mean is 0.5, so the deviations are -0.3, -0.1 and 0.4. Dividing their squares by n would
    // give about 0.087 instead of 0.13, far outside the tolerance.
    const float latent0[] = {0.2f, 0.4f, 0.9f};
    const float feature5[] = {10.0f, 20.0f, 60.0f};
    for (int k = 0; k < 3; ++k) {
        Latent l = sample_latent(0);
        l[0] = latent0[k];
        FrameFeatures f = sample_features(0);
        f[feature_at::kEntropy] = feature5[k];
        add_like(stats, l, f, 500, kSessionStart + 1000 * (k + 1));
    }
    const SessionSignature s = compute_session_signature(stats, kNow);
    using namespace signature_at;
    EXPECT_NEAR(s[kLatentMean], 0.5f, 1e-6f);
    EXPECT_NEAR(s[kLatentVar], 0.13f, 1e-6f);  // (0.09 + 0.01 + 0.16) / 2
    EXPECT_EQ(s[kLatentVar + 1], 0.0f);         // the same value three times
    EXPECT_NEAR(s[kFeatureMean + feature_at::kEntropy], 30.0f, 1e-4f);
    EXPECT_NEAR(s[kFeatureVar + feature_at::kEntropy], 700.0f, 1e-3f);  // (400 + 100 + 900) / 2
}

struct ReactionCase {
    std::vector<std::int64_t> rts;
    float mean;
    float spread;
};

// Each case lists one reaction time per like, in milliseconds, with the mean and spread expected
// from them.
class ReactionTimes : public ::testing::TestWithParam<ReactionCase> {};

// Entry 73 is the mean reaction time; entry 74 its population spread from two likes on.
TEST_P(ReactionTimes, MeanAndPopulationSpread) {
    SessionStats stats = fresh_stats();
    std::int64_t at = kSessionStart;
    // The likes are spaced 1000 ms apart whatever their reaction times, so the expected values
    // depend on rt alone.
    for (std::int64_t rt : GetParam().rts) add_like(stats, sample_latent(0), sample_features(0), rt, at += 1000);
    const SessionSignature s = compute_session_signature(stats, kNow);
    EXPECT_NEAR(s[signature_at::kMeanRt], GetParam().mean, 1e-3f);
    EXPECT_NEAR(s[signature_at::kRtSpread], GetParam().spread, 1e-3f);
}

// For 100, 200 and 600 the squared deviations sum to 140000, and √(140000 / 3) is 216.02. A
// divisor of n - 1 would give 264.58, so these cases tell the two formulas apart.
INSTANTIATE_TEST_SUITE_P(SessionSignature, ReactionTimes,
                         ::testing::Values(ReactionCase{{1234}, 1234.0f, 0.0f},
                                           ReactionCase{{100, 300}, 200.0f, 100.0f},
                                           ReactionCase{{100, 200, 600}, 300.0f, 216.024688f},
                                           ReactionCase{{800, 800, 800}, 800.0f, 0.0f}));

struct BurstCase {
    std::vector<std::int64_t> gaps;  // ms between consecutive likes
    float burstiness;
};

class Burstiness : public ::testing::TestWithParam<BurstCase> {};

TEST_P(Burstiness, FromLikeIntervals) {
    SessionStats stats = fresh_stats();
    std::int64_t at = kSessionStart + 100;
    add_like(stats, sample_latent(0), sample_features(0), 300, at);
    // The gap is added before the call, so n gaps produce n + 1 likes, counting the one added
    // above.
    for (std::int64_t gap : GetParam().gaps) add_like(stats, sample_latent(1), sample_features(1), 300, at += gap);
    EXPECT_NEAR(compute_session_signature(stats, kNow)[signature_at::kBurstiness], GetParam().burstiness, 1e-6f);
}

// The value is (s - m) / (s + m + 0.000001), with s the population deviation of the gaps. For
// 1000, 1000 and 4000, m is 2000 and s is 1414.21, giving -585.79 / 3414.21.
INSTANTIATE_TEST_SUITE_P(SessionSignature, Burstiness,
                         ::testing::Values(BurstCase{{}, 0.0f},                  // one like, no interval
                                           BurstCase{{3000}, 0.0f},              // one interval is not enough
                                           BurstCase{{1000, 3000}, -1.0f / 3.0f},  // m 2000, s 1000
                                           BurstCase{{1000, 1000, 4000}, -0.171572875f}));

// Perfectly regular likes: s = 0, so the value is -m / (m + 0.000001), just above -1.
TEST(SessionSignature, RegularIntervalsGiveJustAboveMinusOne) {
    SessionStats stats = fresh_stats();
    // Gaps of 1 ms make the 0.000001 in the denominator large enough to survive rounding to single
    // precision.
    for (int k = 0; k < 3; ++k) add_like(stats, sample_latent(k), sample_features(k), 300, kSessionStart + 10 + k);
    const float tiny_gaps = compute_session_signature(stats, kNow)[signature_at::kBurstiness];
    EXPECT_GT(tiny_gaps, -1.0f);
    EXPECT_NEAR(tiny_gaps, -0.999999f, 1e-7f);  // -1 / 1.000001

    SessionStats slow = fresh_stats();
    for (int k = 0; k < 4; ++k) add_like(slow, sample_latent(k), sample_features(k), 300, kSessionStart + 2000 * k);
    const float long_gaps = compute_session_signature(slow, kNow)[signature_at::kBurstiness];
    EXPECT_GE(long_gaps, -1.0f);  // -2000 / 2000.000001 rounds to -1 in single precision
    EXPECT_LT(long_gaps, -0.9999999f);
}

struct AgeCase {
    std::int64_t start;
    std::int64_t now;
    float age;
};

class SessionAge : public ::testing::TestWithParam<AgeCase> {};

// Exact comparison works because the expected ages are representable as floats, or round to the
// same float as the computed age.
TEST_P(SessionAge, IsMillisecondsNeverNegative) {
    SessionStats stats = fresh_stats();
    stats.session_start_ms = GetParam().start;
    EXPECT_EQ(compute_session_signature(stats, GetParam().now)[signature_at::kAgeMs], GetParam().age);
}

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// From kMin to kMax the difference is 2^64 - 1, which overflows a signed 64-bit subtraction but
// fits an unsigned one. The reverse case needs the order checked first, since the wrapped unsigned
// difference would be 1 rather than 0.
INSTANTIATE_TEST_SUITE_P(SessionSignature, SessionAge,
                         ::testing::Values(AgeCase{kSessionStart, kSessionStart + 90, 90.0f},
                                           AgeCase{kSessionStart, kSessionStart, 0.0f},
                                           AgeCase{kSessionStart, kSessionStart - 5000, 0.0f},  // clock went back
                                           AgeCase{kSessionStart, kSessionStart + 864'000'000, 864'000'000.0f},
                                           AgeCase{kMin, kMax, 18446744073709551615.0f},
                                           AgeCase{kMax, kMin, 0.0f}));

TEST(NormalizeSignature, ScalesTimesAndCountsAndCopiesTheRest) {
    SessionSignature s{};
    // The filler runs from -0.3 upwards, so the copied entries include negative values, which
    // would reveal a clamp at 0.
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = 0.01f * static_cast<float>(i) - 0.3f;
    s[signature_at::kMeanRt] = 1000.0f;  // mean reaction time, ms
    s[signature_at::kRtSpread] = 250.0f;   // reaction-time spread, ms
    s[signature_at::kLikes] = 25.0f;    // likes
    s[signature_at::kFrames] = 50.0f;    // frames
    s[signature_at::kAgeMs] = 300.0f;   // age, ms
    const SessionSignature x = normalize_signature(s);
    // The inputs lie below the caps, so these lines pin the divisors: 2000 for the mean reaction
    // time, 1000 for its spread, 50 for likes, 200 for frames and 600 for the age.
    EXPECT_EQ(x[signature_at::kMeanRt], 0.5f);
    EXPECT_EQ(x[signature_at::kRtSpread], 0.25f);
    EXPECT_EQ(x[signature_at::kLikes], 0.5f);
    EXPECT_EQ(x[signature_at::kFrames], 0.25f);
    EXPECT_EQ(x[signature_at::kAgeMs], 0.5f);
    for (std::size_t i = 0; i < 80; ++i) {
        // The skipped indices 73, 74, 77, 78 and 79 are the scaled entries checked above.
        if (i < 73 || i == 75 || i == 76) {
            EXPECT_EQ(x[i], s[i]) << i;
        }
    }
}

struct CapCase {
    std::size_t index;
    float value;
    float normalized;
};

// The index picks one of the 80 entries; the others stay zero.
class NormalizedCaps : public ::testing::TestWithParam<CapCase> {};

// Counts and the age saturate at 1; the age is in milliseconds, so 0.6 s is enough.
TEST_P(NormalizedCaps, SaturateAtOne) {
    SessionSignature s{};
    s[GetParam().index] = GetParam().value;
    EXPECT_EQ(normalize_signature(s)[GetParam().index], GetParam().normalized);
}

// Likes, frames and age are tried at the cap and beyond it, and the age also just below. The last
// case shows that the mean reaction time has no such cap: 5000 / 2000 stays 2.5.
INSTANTIATE_TEST_SUITE_P(NormalizeSignature, NormalizedCaps,
                         ::testing::Values(CapCase{77, 50.0f, 1.0f}, CapCase{77, 120.0f, 1.0f},
                                           CapCase{78, 200.0f, 1.0f}, CapCase{78, 1000.0f, 1.0f},
                                           CapCase{79, 599.0f, 599.0f / 600.0f}, CapCase{79, 600.0f, 1.0f},
                                           CapCase{79, 5000.0f, 1.0f}, CapCase{73, 5000.0f, 2.5f}));

}  // namespace
}  // namespace kova::test
