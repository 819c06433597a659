// Frame features measured on small hand-built pictures, and the Welford accumulator.
#include <gtest/gtest.h>

#include <functional>

#include "features/features.hpp"

namespace kova {
namespace {

// Pins each frame feature to values that can be worked out by hand, then checks the running mean
// and squared deviations. The picture helper turns a colour function of row and column into pixel
// bytes, measure_features reduces them to a vector, and these enumerators name its positions, so
// their order must match the order in which the features are stored. Exact comparisons are kept
// for results that involve no rounding or repeat the same rounding; the others allow for
// single-precision sums over 10000 pixels.
enum Feature : std::size_t {
    kMeanRed, kMeanGreen, kMeanBlue, kMeanLuma, kLumaVariance, kEntropy, kEdgeFraction,
    kHSymmetry, kVSymmetry, kRedMinusGreen, kGreenMinusBlue, kEdgeEmphasis,
};

// Value-initialized, as in Rgb{}, it is black; several pictures below rely on that.
struct Rgb {
    std::uint8_t r, g, b;
};

// A picture whose pixel in row i, column k is colour(i, k).
PixelBytes picture(const std::function<Rgb(int, int)>& colour) {
    PixelBytes px{};
    for (int i = 0; i < 100; ++i)
        for (int k = 0; k < 100; ++k) {
            const Rgb c = colour(i, k);
            // Rows are stored one after another, three bytes to a pixel: row 1, column 2 starts at
            // (100 + 2) * 3 = 306.
            const std::size_t at = (static_cast<std::size_t>(i) * 100 + k) * 3;
            px[at] = c.r;
            px[at + 1] = c.g;
            px[at + 2] = c.b;
        }
    return px;
}

PixelBytes uniform(Rgb c) {
    return picture([c](int, int) { return c; });
}

TEST(MeasureFeatures, AllBlack) {
    const FrameFeatures f = measure_features(uniform({0, 0, 0}));
    // The two ones are the mirror symmetries: a picture without any difference between mirror
    // partners is fully symmetric.
    const FrameFeatures expected = {0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0};
    EXPECT_EQ(f, expected);
}

TEST(MeasureFeatures, UniformColour) {
    const FrameFeatures f = measure_features(uniform({200, 100, 50}));
    EXPECT_NEAR(f[kMeanRed], 200.0 / 255, 1e-4);
    EXPECT_NEAR(f[kMeanGreen], 100.0 / 255, 1e-4);
    EXPECT_NEAR(f[kMeanBlue], 50.0 / 255, 1e-4);
    const double luma = 50.0 / 255 * 0.114 + (200.0 / 255 * 0.299 + 100.0 / 255 * 0.587);
    EXPECT_NEAR(f[kMeanLuma], luma, 1e-4);
    // The variance is the mean square minus the squared mean, which rounding can push slightly
    // below zero, so the sign is checked as well as the size.
    EXPECT_GE(f[kLumaVariance], 0.0f);
    EXPECT_NEAR(f[kLumaVariance], 0.0f, 1e-4);
    EXPECT_EQ(f[kEntropy], 0.0f);
    EXPECT_EQ(f[kEdgeFraction], 0.0f);
    EXPECT_EQ(f[kHSymmetry], 1.0f);
    EXPECT_EQ(f[kVSymmetry], 1.0f);
    // Exact, because the difference is taken from the already rounded means and not summed again
    // over the pixels.
    EXPECT_EQ(f[kRedMinusGreen], f[kMeanRed] - f[kMeanGreen]);
    EXPECT_EQ(f[kGreenMinusBlue], f[kMeanGreen] - f[kMeanBlue]);
    EXPECT_EQ(f[kEdgeEmphasis], 0.0f);
}

TEST(MeasureFeatures, PureRedSeparatesTheChannels) {
    const FrameFeatures f = measure_features(uniform({255, 0, 0}));
    // Each pixel adds exactly 1, and a float holds whole numbers up to 10000 without rounding, so
    // the mean is exact.
    EXPECT_EQ(f[kMeanRed], 1.0f);
    EXPECT_EQ(f[kRedMinusGreen], 1.0f);
    EXPECT_EQ(f[kGreenMinusBlue], 0.0f);
    EXPECT_NEAR(f[kMeanLuma], 0.299f, 1e-5);
}

TEST(MeasureFeatures, EntropyOfTwoEqualBins) {
    struct Case {
        const char* what;
        Rgb first;
        Rgb second;
        float entropy;
    };
    // Two bins with p = 0.5 each carry 1 bit, and 1 / 5 = 0.2. The bin is the whole part of luma *
    // 31: greys 130 and 131 give 15.8 and 15.9, so they share bin 15 and the entropy is 0.
    const Case cases[] = {
        {"black and white: bins 0 and 31", {0, 0, 0}, {255, 255, 255}, 0.2f},
        // Grey 250 has luma 0.98 and lands in bin 30; only pure white reaches bin 31.
        {"white and grey 250", {255, 255, 255}, {250, 250, 250}, 0.2f},
        {"two greys in one bin", {130, 130, 130}, {131, 131, 131}, 0.0f},
        {"white alone", {255, 255, 255}, {255, 255, 255}, 0.0f},
    };
    for (const Case& c : cases) {
        const FrameFeatures f = measure_features(picture([&](int i, int) { return i < 50 ? c.first : c.second; }));
        EXPECT_FLOAT_EQ(f[kEntropy], c.entropy) << c.what;
    }
}

TEST(MeasureFeatures, EntropyIsScaledByFiveBits) {
    // All 256 grey levels, equally often: every bin is filled, close to the 5-bit maximum.
    const FrameFeatures f = measure_features(picture([](int i, int k) {
        // 10000 = 39 * 256 + 16, so levels 0 to 15 occur 40 times and the others 39. Bin 31
        // receives level 255 alone while other bins take 8 or 9 levels, which keeps the entropy
        // below 1.
        const auto v = static_cast<std::uint8_t>((i * 100 + k) % 256);
        return Rgb{v, v, v};
    }));
    EXPECT_GT(f[kEntropy], 0.98f);
    EXPECT_LT(f[kEntropy], 1.0f);
}

TEST(MeasureFeatures, LumaVarianceOfHalfBlackHalfWhite) {
    const FrameFeatures f =
        measure_features(picture([](int, int k) { return k % 2 ? Rgb{255, 255, 255} : Rgb{0, 0, 0}; }));
    EXPECT_NEAR(f[kMeanLuma], 0.5f, 1e-5);
    // The mean square is 0.5 and the squared mean 0.25, leaving 0.25.
    EXPECT_NEAR(f[kLumaVariance], 0.25f, 1e-5);
}

TEST(MeasureFeatures, EdgesCountStrongHorizontalSteps) {
    struct Case {
        const char* what;
        Rgb even_column;
        Rgb odd_column;
        float edge_fraction;
        float edge_emphasis;
    };
    // The absolute steps of the three channels are added and must exceed 60. A row has 99
    // neighbouring pairs but the count is divided by all 10000 pixels, so 0.99 is the largest
    // fraction; emphasis is four times that, capped at 1.
    const Case cases[] = {
        {"summed step 61 on every pair", {0, 0, 0}, {20, 21, 20}, 0.99f, 1.0f},
        {"summed step 60 is not an edge", {0, 0, 0}, {20, 20, 20}, 0.0f, 0.0f},
        {"one channel step 61", {100, 7, 7}, {39, 7, 7}, 0.99f, 1.0f},
    };
    for (const Case& c : cases) {
        const FrameFeatures f =
            measure_features(picture([&](int, int k) { return k % 2 ? c.odd_column : c.even_column; }));
        EXPECT_FLOAT_EQ(f[kEdgeFraction], c.edge_fraction) << c.what;
        EXPECT_EQ(f[kEdgeEmphasis], c.edge_emphasis) << c.what;
    }
    // Vertical steps are not counted; a quarter-picture of edges gives full emphasis at 0.25.
    const FrameFeatures rows = measure_features(picture([](int i, int) { return i % 2 ? Rgb{255, 255, 255} : Rgb{}; }));
    EXPECT_EQ(rows[kEdgeFraction], 0.0f);
    const FrameFeatures some = measure_features(
        picture([](int i, int k) { return i < 25 && k % 2 ? Rgb{255, 255, 255} : Rgb{}; }));
    EXPECT_FLOAT_EQ(some[kEdgeFraction], 0.2475f);  // 25 rows × 99 pairs
    EXPECT_FLOAT_EQ(some[kEdgeEmphasis], 0.99f);
}

TEST(MeasureFeatures, MirrorSymmetries) {
    struct Case {
        const char* what;
        // std::function lets lambdas with and without captures share one table.
        std::function<Rgb(int, int)> colour;
        float h_symmetry;
        float v_symmetry;
    };
    // The remainder by 251 fits a byte, and the unequal factors make swapped arguments give
    // different values in general.
    auto scramble = [](int a, int b) { return static_cast<std::uint8_t>((a * 37 + b * 101) % 251); };
    const Case cases[] = {
        {"columns c and 99 − c equal",
         [&](int i, int k) {
             // Folds the columns: 0 and 99 both give 0, 49 and 50 both give 49, so mirror partners
             // get the same colour.
             const int m = k < 50 ? k : 99 - k;
             return Rgb{scramble(i, m), scramble(m, i), scramble(i + m, 3)};
         },
         1.0f, -1.0f},
        {"rows i and 99 − i equal",
         [&](int i, int k) {
             const int m = i < 50 ? i : 99 - i;
             return Rgb{scramble(m, k), scramble(k, m), scramble(k + m, 5)};
         },
         -1.0f, 1.0f},
        {"left black, right white", [](int, int k) { return k < 50 ? Rgb{} : Rgb{255, 255, 255}; }, 0.0f, 1.0f},
        {"top black, bottom white", [](int i, int) { return i < 50 ? Rgb{} : Rgb{255, 255, 255}; }, 1.0f, 0.0f},
        // Red differs by 255 on the left–right pairs: a third of the full difference.
        {"left red channel only", [](int, int k) { return k < 50 ? Rgb{255, 0, 0} : Rgb{}; }, 2.0f / 3.0f, 1.0f},
    };
    for (const Case& c : cases) {
        const FrameFeatures f = measure_features(picture(c.colour));
        // A negative expectation stands for "any value below 1".
        if (c.h_symmetry >= 0) {
            // Symmetry is 1 minus the summed difference over its maximum of 15000, so black
            // against white gives 0. It does not go below 0, which frees negative numbers to act
            // as the marker.
            EXPECT_FLOAT_EQ(f[kHSymmetry], c.h_symmetry) << c.what;
        } else {
            EXPECT_LT(f[kHSymmetry], 1.0f) << c.what;
        }
        if (c.v_symmetry >= 0) {
            EXPECT_FLOAT_EQ(f[kVSymmetry], c.v_symmetry) << c.what;
        } else {
            EXPECT_LT(f[kVSymmetry], 1.0f) << c.what;
        }
    }
}

TEST(RunningStats, PushingTheSameVectorTwiceKeepsItAsMean) {
    RunningStats<3> stats;
    const std::array<float, 3> x = {0.25f, -1.5f, 0.7f};
    stats.push(x);
    stats.push(x);
    EXPECT_EQ(stats.n, 2u);
    EXPECT_EQ(stats.mean, x);
    // The extra parentheses keep the macro from splitting its argument at the commas inside the
    // braces.
    EXPECT_EQ(stats.m2, (std::array<float, 3>{0, 0, 0}));
}

TEST(RunningStats, MeanAndSquaredDeviationsOfASequence) {
    // Values 2, 4, 6 and 1, 1, 4: means 4 and 2, sums of squared deviations 8 and 6.
    RunningStats<2> stats;
    // First component: the mean runs 2, 3, 4 and m2 runs 0, 2, 8, the last push adding (6 - 3) *
    // (6 - 4) = 6.
    stats.push({2.0f, 1.0f});
    stats.push({4.0f, 1.0f});
    stats.push({6.0f, 4.0f});
    EXPECT_EQ(stats.n, 3u);
    EXPECT_FLOAT_EQ(stats.mean[0], 4.0f);
    EXPECT_FLOAT_EQ(stats.mean[1], 2.0f);
    // m2 is the plain sum of squared deviations, not yet divided by a count.
    EXPECT_FLOAT_EQ(stats.m2[0], 8.0f);
    EXPECT_FLOAT_EQ(stats.m2[1], 6.0f);
}

}  // namespace
}  // namespace kova
