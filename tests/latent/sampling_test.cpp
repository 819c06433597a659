// Latent dimensions, the sampling operations and the Latin-hypercube cold pool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "latent/latent.hpp"

namespace kova {
namespace {

// Checks the operations on latent vectors of 24 values and the pool of 48 vectors built from them.
// Where an operation draws random numbers, a second generator with the same seed is often stepped
// alongside it, which pins the number and order of the draws as well as the values. Vectors filled
// with one value let a single number stand for all dimensions in the clamping and mirroring cases.
// The pool tests look at the pool one dimension at a time, first for even coverage and then for
// independent shuffling.
constexpr std::uint64_t kSeed = 1699782623838;

Latent filled(float value) {
    Latent l;
    l.fill(value);
    return l;
}

TEST(LatentDims, NamesInFixedOrder) {
    EXPECT_EQ(latent_dim_names[0], "palette_hue");
    EXPECT_EQ(latent_dim_names[5], "contrast");
    EXPECT_EQ(latent_dim_names[8], "sym_radial");
    EXPECT_EQ(latent_dim_names[13], "drift_speed");
    EXPECT_EQ(latent_dim_names[18], "fractal_bias");
    EXPECT_EQ(latent_dim_names[23], "novelty_seed");
    // Starting b after a compares each pair of names once and never a name with itself.
    for (std::size_t a = 0; a < kLatentDims; ++a)
        for (std::size_t b = a + 1; b < kLatentDims; ++b) EXPECT_NE(latent_dim_names[a], latent_dim_names[b]);
}

TEST(LatentDims, NeutralIsAllHalf) { EXPECT_EQ(neutral_latent(), filled(0.5f)); }

TEST(UniformLatent, DrawsOneUnitFloatPerDimensionInOrder) {
    Rng rng = Rng::from_seed(kSeed);
    Rng twin = Rng::from_seed(kSeed);
    const Latent l = uniform_latent(rng);
    for (std::size_t d = 0; d < kLatentDims; ++d) EXPECT_EQ(l[d], twin.unit_float()) << "dim " << d;
    EXPECT_EQ(l[0], 0.6892434f);
    // Equal next words show that the operation used as many words as the twin, one for each
    // dimension.
    EXPECT_EQ(rng.next_u32(), twin.next_u32());
}

TEST(PerturbLatent, StaysWithinScaleAndClampsAtTheBounds) {
    Rng rng = Rng::from_seed(kSeed);
    struct Case {
        float base;
        float low;
        float high;
        bool moves_down;
        bool moves_up;
        // From base 0 an offset of −0.04 would give −0.04 and is clamped to 0, so the value never
        // moves down but does hit the bound. From 0.5 a scale of 0.1 stays far from both bounds.
        bool reaches_bound;  // half the offsets push past a bound and are clamped onto it
    };
    const Case cases[] = {
        {0.0f, 0.0f, 0.1f, false, true, true},
        {1.0f, 0.9f, 1.0f, true, false, true},
        {0.5f, 0.4f, 0.6f, true, true, false},
    };
    for (const Case& c : cases) {
        bool moved_down = false, moved_up = false, hit_bound = false;
        // 200 rounds of 24 values give 4800 samples a case, enough to see both directions. The
        // generator runs on through the cases, so they do not share offsets.
        for (int round = 0; round < 200; ++round) {
            const Latent p = perturb_latent(rng, filled(c.base), 0.1f);
            for (float value : p) {
                ASSERT_GE(value, c.low) << "base " << c.base;
                ASSERT_LE(value, c.high) << "base " << c.base;
                moved_down |= value < c.base;
                moved_up |= value > c.base;
                hit_bound |= value == 0.0f || value == 1.0f;
            }
        }
        EXPECT_EQ(moved_down, c.moves_down) << "base " << c.base;
        EXPECT_EQ(moved_up, c.moves_up) << "base " << c.base;
        EXPECT_EQ(hit_bound, c.reaches_bound) << "base " << c.base;
    }
}

TEST(PerturbLatent, UsesTwoUnitFloatsPerDimension) {
    Rng rng = Rng::from_seed(kSeed);
    Rng twin = Rng::from_seed(kSeed);
    const Latent p = perturb_latent(rng, neutral_latent(), 0.1f);
    const float u1 = twin.unit_float();
    const float u2 = twin.unit_float();
    // The sum of two unit draws minus 1 lies between −1 and 1 and is most often near 0, so small
    // steps are more common than large ones. Draws of 0.7 and 0.6 move the value by 0.3 × 0.1 =
    // 0.03.
    EXPECT_FLOAT_EQ(p[0], ((u1 + u2) - 1.0f) * 0.1f + 0.5f);
    // Two draws for each of 24 dimensions make 48 words. The twin has already used two, so it
    // skips the other 46.
    for (int n = 2; n < 48; ++n) twin.next_u32();
    EXPECT_EQ(rng.next_u32(), twin.next_u32());
}

TEST(OppositeLatents, MirrorAboutTheNeutralValue) {
    struct Case {
        float in;
        float opposite;
        float half_opposite;
    };
    // The opposite is 1 − x, and the half opposite goes half as far past the middle. For 0.25 they
    // are 0.75 and 0.5 + 0.25 / 2 = 0.625. These values are exact in binary, so EXPECT_EQ holds.
    const Case cases[] = {
        {0.0f, 1.0f, 0.75f}, {1.0f, 0.0f, 0.25f}, {0.5f, 0.5f, 0.5f}, {0.25f, 0.75f, 0.625f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(opposite_latent(filled(c.in)), filled(c.opposite)) << c.in;
        EXPECT_EQ(half_opposite_latent(filled(c.in)), filled(c.half_opposite)) << c.in;
    }
}

TEST(OppositeLatents, ClampValuesOutsideTheUnitRange) {
    EXPECT_EQ(opposite_latent(filled(-0.5f)), filled(1.0f));
    EXPECT_EQ(opposite_latent(filled(1.5f)), filled(0.0f));
    // The clamp comes after the mirroring: −3 becomes 0.5 + 3.5 / 2 = 2.25 and is cut to 1.
    EXPECT_EQ(half_opposite_latent(filled(-3.0f)), filled(1.0f));
    EXPECT_EQ(half_opposite_latent(filled(3.0f)), filled(0.0f));
}

TEST(LatentDistance, EuclideanOverAllDimensions) {
    EXPECT_EQ(latent_distance(neutral_latent(), neutral_latent()), 0.0f);
    // Each of the 24 dimensions differs by 1, so the sum of squares is 24.
    EXPECT_FLOAT_EQ(latent_distance(filled(0.0f), filled(1.0f)), std::sqrt(24.0f));
    Latent a = filled(0.0f);
    // Two differences of 0.3 and 0.4 give the root of 0.09 + 0.16, which is 0.5.
    a[3] = 0.3f;
    a[20] = 0.4f;
    EXPECT_FLOAT_EQ(latent_distance(a, filled(0.0f)), 0.5f);
    EXPECT_EQ(latent_distance(a, filled(0.0f)), latent_distance(filled(0.0f), a));
}

TEST(ColdPool, SameSeedGivesSamePoolAndOtherSeedsDiffer) {
    Rng a = Rng::from_seed(kSeed);
    Rng b = Rng::from_seed(kSeed);
    Rng c = Rng::from_seed(kSeed + 1);
    const ColdPool pa = build_cold_pool(a);
    EXPECT_EQ(pa, build_cold_pool(b));
    EXPECT_NE(pa, build_cold_pool(c));
    // Both generators must also stand at the same place afterwards, so whatever is drawn next is
    // repeatable too.
    EXPECT_EQ(a.next_u32(), b.next_u32());
}

TEST(ColdPool, EachDimensionHasOneValueInEveryStratum) {
    // This is 1/48 as a float, the width of one stratum.
    constexpr float kStratum = 0.020833334f;
    for (std::uint64_t seed : {kSeed, std::uint64_t{0}, std::uint64_t{42}}) {
        Rng rng = Rng::from_seed(seed);
        const ColdPool pool = build_cold_pool(rng);
        for (std::size_t d = 0; d < kLatentDims; ++d) {
            std::array<float, kColdPoolSize> column{};
            for (std::size_t p = 0; p < kColdPoolSize; ++p) column[p] = pool[p][d];
            // Once sorted, the value at place m must lie in stratum m. Two values in one stratum
            // would leave another one empty and push some place out of its bounds. For m = 1 the
            // bounds are about 0.0208 and 0.0417.
            std::sort(column.begin(), column.end());
            for (std::size_t m = 0; m < kColdPoolSize; ++m) {
                const float mf = static_cast<float>(m);
                ASSERT_GE(column[m], mf * kStratum) << "seed " << seed << " dim " << d;
                // The cap keeps the top stratum from reaching above 1 through rounding of the
                // width.
                ASSERT_LE(column[m], std::fmin(1.0f, (mf + 1.0f) * kStratum)) << "dim " << d;
                // The same bounds within a tolerance of the exact stratum m/48.
                ASSERT_GE(column[m], m / 48.0 - 1e-6);
                ASSERT_LE(column[m], (m + 1) / 48.0 + 1e-6);
            }
            ASSERT_LE(column.back(), 1.0f);
        }
    }
}

TEST(ColdPool, StrataArePairedDifferentlyAcrossDimensions) {
    Rng rng = Rng::from_seed(kSeed);
    const ColdPool pool = build_cold_pool(rng);
    // The stratum sequence of dimension 0 over the pool is not shared by every other one.
    int same_as_first = 0;
    for (std::size_t d = 1; d < kLatentDims; ++d) {
        bool same = true;
        for (std::size_t p = 0; p < kColdPoolSize; ++p) {
            // Multiplying by 48 and rounding down gives the stratum back, so 0.51 falls in stratum
            // 24.
            same &= std::floor(pool[p][0] * 48.0f) == std::floor(pool[p][d] * 48.0f);
        }
        same_as_first += same;
    }
    // A pool built without shuffling would have all 23 other dimensions repeat the first one.
    EXPECT_EQ(same_as_first, 0);
}

}  // namespace
}  // namespace kova
