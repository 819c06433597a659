// The renderer's integer hashes, value noise, seed derivation and saturating conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "common/numeric.hpp"
#include "render/pixel_field.hpp"
#include "render/reference_render.hpp"

namespace kova {
namespace {

// Pins the renderer's hashes and noise to fixed values and then to the reference formulas, so that
// a change in a single bit is noticed. Hash results are compared as exact floats: unit_of scales
// an expected 32-bit hash by 2^-32, and the quoted decimals are a second, looser check of the same
// number. The noise tests build on the hashes, since noise at whole coordinates must return the
// hash of that corner. The last tests cover the float-to-integer conversions and the clamp, for
// NaN and at the edges of each range.
float unit_of(std::uint32_t h) { return static_cast<float>(h) * 0x1p-32f; }

TEST(RenderSeed, LowBitsOfStartTimeTimesLcgMultiplier) {
    // The low 32 bits of 1700000000000 are 3487918080, and that times 1664525, modulo 2^32, is
    // 504776704. The picture tests use this seed as well.
    EXPECT_EQ(render_seed_for(1700000000000), 504776704u);
    EXPECT_EQ(render_seed_for(0), 0u);
    EXPECT_EQ(render_seed_for(1), 1664525u);
    // Only the low 32 bits of the time count.
    EXPECT_EQ(render_seed_for(0x100000001), 1664525u);
}

TEST(LatticeHash, QuotedValues) {
    // Zero inputs stay zero through every xor, rotation and multiplication, so this result is
    // exact.
    EXPECT_EQ(lattice_hash(0, 0, 0), 0.0f);
    EXPECT_EQ(lattice_hash(1, 2, 3), unit_of(0xA8BE95CE));
    EXPECT_FLOAT_EQ(lattice_hash(1, 2, 3), 0.65915811f);
    // The index is reinterpreted as unsigned, so -1 enters the hash as 0xFFFFFFFF.
    EXPECT_EQ(lattice_hash(-1, 0, 0), unit_of(0x6799EDA4));
    EXPECT_FLOAT_EQ(lattice_hash(-1, 0, 0), 0.4046925f);
}

TEST(GrainHash, QuotedValueAndNoSecondRound) {
    EXPECT_EQ(grain_hash(5, 7, 11), unit_of(0xAC96A5D5));
    EXPECT_FLOAT_EQ(grain_hash(5, 7, 11), 0.67417371f);
    EXPECT_EQ(grain_hash(0, 0, 0), 0.0f);
    // Equal inputs must give different results, because the grain hash leaves out the second
    // rotation and multiplication of the lattice hash.
    EXPECT_NE(grain_hash(1, 2, 3), lattice_hash(1, 2, 3));
}

TEST(Hashes, MatchTheFormulasOverSignedAndExtremeIndices) {
    // The largest and smallest indices would overflow in signed arithmetic, so they show whether
    // the multiplication wraps as unsigned.
    const std::int32_t indices[] = {0, 1, -1, 7, -13, 1000003, std::numeric_limits<std::int32_t>::max(),
                                    std::numeric_limits<std::int32_t>::min()};
    const std::uint32_t seeds[] = {0u, 3u, 0x9E3779B9u, 0xFFFFFFFFu};
    for (std::int32_t a : indices)
        for (std::int32_t b : indices)
            for (std::uint32_t s : seeds) {
                ASSERT_EQ(lattice_hash(a, b, s), reference::ref_lattice_hash(a, b, s)) << a << " " << b;
                ASSERT_EQ(grain_hash(a, b, s), reference::ref_grain_hash(a, b, s)) << a << " " << b;
                ASSERT_GE(lattice_hash(a, b, s), 0.0f);
                // The bound includes 1: a hash of 0xFFFFFF80 or more rounds up to 2^32 when
                // converted to float.
                ASSERT_LE(lattice_hash(a, b, s), 1.0f);
            }
}

TEST(ValueNoise, IntegerCoordinatesGiveTheCornerHash) {
    // Both fractions are 0, so both interpolation weights vanish and only the hash of the lower
    // corner remains.
    EXPECT_EQ(value_noise(1.0f, 2.0f, 3), lattice_hash(1, 2, 3));
    EXPECT_EQ(value_noise(-1.0f, 0.0f, 0), lattice_hash(-1, 0, 0));
    EXPECT_EQ(value_noise(0.0f, 0.0f, 0), 0.0f);
    EXPECT_EQ(value_noise(-7.0f, 12.0f, 99), lattice_hash(-7, 12, 99));
}

TEST(ValueNoise, HalfwayAlongACellEdgeIsTheCornerMean) {
    // smoothstep(0.5) is exactly 0.5 and fy = 0 leaves the lower edge.
    const float z00 = lattice_hash(1, 2, 3);
    const float z10 = lattice_hash(2, 2, 3);
    EXPECT_EQ(value_noise(1.5f, 2.0f, 3), (z10 - z00) * 0.5f + z00);
    // Just below an integer the lower cell's far corner dominates.
    const float below = value_noise(std::nextafter(2.0f, 0.0f), 2.0f, 3);
    EXPECT_NEAR(below, z10, 1e-6f);
}

TEST(ValueNoise, MatchesTheFormulaAndIsTotal) {
    // At 3e9 the cell index saturates at 2147483647 and the fraction becomes huge, so the blend
    // extrapolates far outside 0 to 1. The formulas define that result too, and it must match.
    const float xs[] = {0.0f, 0.25f, -0.25f, 3.999f, -1e-7f, 12345.678f, -98765.4f, 3e9f, -3e9f,
                        std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
    for (float x : xs)
        for (float y : xs) {
            const float got = value_noise(x, y, 77);
            const float want = reference::ref_value_noise(x, y, 77);
            // NaN never equals itself, so it needs its own branch; infinities compare equal in the
            // ordinary one.
            if (std::isnan(want)) {
                ASSERT_TRUE(std::isnan(got)) << x << " " << y;
            } else {
                ASSERT_EQ(got, want) << x << " " << y;
            }
        }
}

TEST(SaturatingConversions, NaNGivesZeroAndOutOfRangeSaturates) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::uint32_t kUMax = std::numeric_limits<std::uint32_t>::max();
    struct Case {
        float x;
        std::int32_t as_i32;
        std::uint32_t as_u32;
    };
    // A plain cast of NaN or of an out-of-range float is undefined in C++, so the rows sit on both
    // sides of each limit. 3e9 exceeds the signed range but fits the unsigned one, so its two
    // columns differ.
    const Case cases[] = {
        {std::numeric_limits<float>::quiet_NaN(), 0, 0},
        {kInf, kMax, kUMax},
        {-kInf, kMin, 0},
        {3e9f, kMax, 3000000000u},
        {5e9f, kMax, kUMax},
        {-5e9f, kMin, 0},
        {2147483520.0f, 2147483520, 2147483520u},  // largest float below 2^31
        {2147483648.0f, kMax, 2147483648u},
        {-2147483648.0f, kMin, 0},
        {4294967040.0f, kMax, 4294967040u},  // largest float below 2^32
        {4294967296.0f, kMax, kUMax},
        {2.9f, 2, 2},
        {-2.9f, -2, 0},
        {-0.5f, 0, 0},
        {-0.0f, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(saturate_i32(c.x), c.as_i32) << c.x;
        EXPECT_EQ(saturate_u32(c.x), c.as_u32) << c.x;
    }
}

TEST(SaturatingConversions, ClampTakesNaNToZero) {
    // Comparisons with NaN are false, so a clamp built from < and > alone would let it through.
    EXPECT_EQ(clamp01(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ(clamp01(-3.0f), 0.0f);
    EXPECT_EQ(clamp01(3.0f), 1.0f);
    EXPECT_EQ(clamp01(0.25f), 0.25f);
    EXPECT_EQ(clamp01(std::numeric_limits<float>::infinity()), 1.0f);
}

}  // namespace
}  // namespace kova
