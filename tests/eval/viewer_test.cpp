// The simulated viewer's tastes and rhythm.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "eval/viewer.hpp"

namespace kova::eval {
namespace {

// Checks a simulated viewer from its taste score up to its verdicts. Solid-colour pixels from
// filled pin the saturation measure, and a table of features, latents and pixels compares the like
// probability of each taste with curve, a separate statement of the logistic formula. The last two
// tests draw thousands of samples from a viewer and compare their statistics with its rhythm, so
// their tolerances have to absorb sampling noise.
PixelBytes filled(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    PixelBytes pixels{};
    for (std::size_t p = 0; p < pixels.size(); p += 3) {
        pixels[p] = r;
        pixels[p + 1] = g;
        pixels[p + 2] = b;
    }
    return pixels;
}

// A logistic curve held between 0.03 and 0.90, where z is the depth inside the taste in scale
// steps. At z = 0 it gives 0.465.
double curve(double z) { return 0.03 + 0.87 / (1.0 + std::exp(-z)); }

TEST(MeanSaturation, IsTheHsvSaturationAveragedOverThePixels) {
    EXPECT_FLOAT_EQ(mean_saturation(filled(0, 0, 0)), 0.0f);
    EXPECT_FLOAT_EQ(mean_saturation(filled(128, 128, 128)), 0.0f);
    EXPECT_FLOAT_EQ(mean_saturation(filled(255, 0, 0)), 1.0f);
    // (max - min) / max = (200 - 100) / 200.
    EXPECT_FLOAT_EQ(mean_saturation(filled(200, 100, 100)), 0.5f);
    PixelBytes half = filled(0, 0, 255);
    // Half of the 30000 bytes is 5000 whole pixels, so no pixel mixes grey with blue and the mean
    // is (0 + 1) / 2.
    std::fill(half.begin(), half.begin() + half.size() / 2, 90);  // grey top half
    EXPECT_FLOAT_EQ(mean_saturation(half), 0.5f);
}

struct LikeCase {
    const char* what;
    Taste taste;
    float luma, entropy, radial;
    double expected;
};

TEST(LikeProbability, FollowsEachTastesDepth) {
    const PixelBytes red = filled(255, 0, 0);  // saturation 1: 15 scale steps above 0.55
    // A depth is the distance past the threshold divided by 0.03: luma 0.46 against 0.4 gives 2,
    // and raising the threshold by 0.03 leaves 1. The fold counts as 6 or -6; "and" takes the
    // smaller of the two depths, "or" the larger.
    const LikeCase cases[] = {
        {"bright at the threshold", {TasteKind::bright}, 0.4f, 0.5f, 0.0f, curve(0.0)},
        {"bright above", {TasteKind::bright}, 0.46f, 0.5f, 0.0f, curve(2.0)},
        {"bright with a raised threshold", {TasteKind::bright, 0.03f}, 0.46f, 0.5f, 0.0f, curve(1.0)},
        {"plain below the entropy threshold", {TasteKind::plain}, 0.5f, 0.11f, 0.0f, curve(1.0)},
        {"plain above it", {TasteKind::plain}, 0.5f, 0.2f, 0.0f, curve(-2.0)},
        {"radial fold on", {TasteKind::radial}, 0.0f, 0.0f, 0.7f, curve(6.0)},
        {"radial fold off at exactly 0.5", {TasteKind::radial}, 0.0f, 0.0f, 0.5f, curve(-6.0)},
        {"saturated red", {TasteKind::saturated}, 0.0f, 0.0f, 0.0f, curve(15.0)},
        {"bright and radial: the fold decides", {TasteKind::bright_radial}, 0.52f, 0.0f, 0.9f, curve(4.0)},
        {"bright and radial: the fold is off", {TasteKind::bright_radial}, 0.52f, 0.0f, 0.1f, curve(-6.0)},
        {"bright or radial: either part will do", {TasteKind::bright_or_radial}, 0.31f, 0.0f, 0.9f, curve(6.0)},
        {"bright or radial: brightness alone", {TasteKind::bright_or_radial}, 0.52f, 0.0f, 0.1f, curve(4.0)},
        {"bright or radial: neither", {TasteKind::bright_or_radial}, 0.31f, 0.0f, 0.1f, curve(-3.0)},
        {"random liker", {TasteKind::random_liker}, 0.9f, 0.0f, 0.9f, 0.25},
    };
    for (const LikeCase& c : cases) {
        FrameFeatures features{};
        features[feature_at::kMeanLuma] = c.luma;
        features[feature_at::kEntropy] = c.entropy;
        Latent latent = neutral_latent();
        latent[latent_at::kSymRadial] = c.radial;
        const Picture picture{features, red, latent};
        EXPECT_NEAR(like_probability(c.taste, picture), c.expected, 1e-5) << c.what;
        // Inside means a depth strictly above 0, so a picture exactly at the threshold is outside;
        // the random liker has no depth and is never inside.
        EXPECT_EQ(inside_taste(c.taste, picture), c.taste.kind != TasteKind::random_liker && c.expected > curve(0.0))
            << c.what;
    }
}

TEST(Rhythm, ReactionTimesAreLogNormalAroundTheMedian) {
    for (Rhythm rhythm : kRhythms) {
        Viewer viewer = reference_viewer(TasteKind::bright, rhythm, 5);
        std::vector<double> logs;
        for (int i = 0; i < 4000; ++i) logs.push_back(std::log(viewer.reaction_seconds()));
        std::sort(logs.begin(), logs.end());
        double mean = 0, square = 0;
        for (double l : logs) mean += l / logs.size();
        for (double l : logs) square += (l - mean) * (l - mean) / logs.size();
        // The logarithm keeps order, so exp of the middle sorted log is the median time itself.
        EXPECT_NEAR(std::exp(logs[logs.size() / 2]), rhythm_median_seconds(rhythm), 0.02 * rhythm_median_seconds(rhythm));
        EXPECT_NEAR(std::sqrt(square), kReactionSigma, 0.01);
    }
}

TEST(Judging, ARejectionIsASkipWithTheSkipPropensity) {
    FrameFeatures dark{};  // luma 0: far below the bright taste, a like one time in 33
    const PixelBytes pixels = filled(0, 0, 0);
    const Latent latent = neutral_latent();
    Viewer viewer = reference_viewer(TasteKind::bright, Rhythm::fast, 9);
    int likes = 0, skips = 0, passes = 0;
    for (int i = 0; i < 5000; ++i) {
        switch (viewer.judge(Picture{dark, pixels, latent})) {
            case Verdict::like: ++likes; break;
            case Verdict::skip: ++skips; break;
            case Verdict::let_pass: ++passes; break;
        }
    }
    EXPECT_NEAR(likes / 5000.0, 0.03, 0.01);
    // Likes stay out of the denominator because the propensity applies only after a rejection,
    // which leaves about 4850 of the 5000 judgements.
    EXPECT_NEAR(static_cast<double>(skips) / (skips + passes), rhythm_skip_propensity(Rhythm::fast), 0.02);
}

}  // namespace
}  // namespace kova::eval
