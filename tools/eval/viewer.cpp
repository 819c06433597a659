/*
 * Simulates a person answering pictures. A picture's measurements become a signed depth inside the
 * taste, a logistic curve turns the depth into a chance of a like, and judge draws against that
 * chance. Reaction times are drawn separately, from the rhythm's median. All draws of a viewer
 * advance its one generator, so the order of calls decides which numbers each call gets.
 */
#include "eval/viewer.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kova::eval {

namespace {

constexpr float kScale = 0.03f;  // how sharply a threshold taste turns from dislike to like
constexpr double kFloor = 0.03, kCeiling = 0.9;
constexpr double kRandomLike = 0.25;
constexpr float kFoldDepth = 6.0f;

// One kScale above the threshold is depth 1: a value of 0.43 against 0.4 gives 1.
float above(float value, float threshold) { return (value - threshold) / kScale; }

// The fold is on or off, so its depth has two values: 6 gives a like chance of about 0.898, -6
// about 0.032.
float fold_depth(const Latent& latent) {
    // The renderer folds the picture radially exactly when sym_radial exceeds 0.5.
    return latent[latent_at::kSymRadial] > 0.5f ? kFoldDepth : -kFoldDepth;
}

float bright_depth(const Taste& taste, const Picture& picture) {
    return above(picture.features[feature_at::kMeanLuma], 0.4f + taste.shift);
}

}  // namespace

std::string_view taste_name(TasteKind kind) {
    switch (kind) {
        case TasteKind::bright: return "bright";
        case TasteKind::radial: return "radial";
        case TasteKind::saturated: return "saturated";
        case TasteKind::plain: return "plain";
        case TasteKind::random_liker: return "random";
        case TasteKind::bright_radial: return "bright+radial";
        case TasteKind::bright_or_radial: return "bright|radial";
    }
    return "?";
}

float mean_saturation(const PixelBytes& pixels) {
    double sum = 0.0;
    for (std::size_t p = 0; p < pixels.size(); p += 3) {
        const int hi = std::max({pixels[p], pixels[p + 1], pixels[p + 2]});
        const int lo = std::min({pixels[p], pixels[p + 1], pixels[p + 2]});
        // Black pixels skip the division by zero but still count in the mean. A pixel of 200, 100,
        // 50 adds 150 / 200 = 0.75.
        if (hi > 0) sum += static_cast<double>(hi - lo) / hi;
    }
    return static_cast<float>(sum / static_cast<double>(pixels.size() / 3));
}

float taste_depth(const Taste& taste, const Picture& picture) {
    switch (taste.kind) {
        case TasteKind::bright: return bright_depth(taste, picture);
        case TasteKind::radial: return fold_depth(picture.latent);
        case TasteKind::saturated: return above(mean_saturation(picture.pixels), 0.55f + taste.shift);
        // Negated because this taste likes values below its threshold.
        case TasteKind::plain: return -above(picture.features[feature_at::kEntropy], 0.14f + taste.shift);
        case TasteKind::random_liker: return 0.0f;
        // The smaller depth decides, so both parts must be positive; the next case takes the
        // larger, so one is enough. The shift moves the bright part alone.
        case TasteKind::bright_radial: return std::min(bright_depth(taste, picture), fold_depth(picture.latent));
        case TasteKind::bright_or_radial: return std::max(bright_depth(taste, picture), fold_depth(picture.latent));
    }
    return 0.0f;
}

bool inside_taste(const Taste& taste, const Picture& picture) {
    return taste.kind != TasteKind::random_liker && taste_depth(taste, picture) > 0.0f;
}

double like_probability(const Taste& taste, const Picture& picture) {
    // Returns early because depth 0 would otherwise give the curve's midpoint, 0.465.
    if (taste.kind == TasteKind::random_liker) return kRandomLike;
    const double z = taste_depth(taste, picture);
    return kFloor + (kCeiling - kFloor) / (1.0 + std::exp(-z));
}

std::string_view rhythm_name(Rhythm rhythm) {
    switch (rhythm) {
        case Rhythm::fast: return "fast";
        case Rhythm::medium: return "medium";
        case Rhythm::slow: return "slow";
    }
    return "?";
}

double rhythm_median_seconds(Rhythm rhythm) {
    switch (rhythm) {
        case Rhythm::fast: return 0.7;
        case Rhythm::medium: return 1.2;
        case Rhythm::slow: return 1.8;
    }
    return 1.2;
}

double rhythm_skip_propensity(Rhythm rhythm) {
    switch (rhythm) {
        case Rhythm::fast: return 0.8;
        case Rhythm::medium: return 0.6;
        case Rhythm::slow: return 0.4;
    }
    return 0.6;
}

// Evaluates the normal distribution function through erfc. A limit equal to the median gives 0.5;
// a median of 1.2 s and a limit of 1.8 s give about 0.95.
double chance_before(double median_seconds, double limit_seconds) {
    // The reaction is log-normal: ln(reaction) is normal around ln(median) with σ.
    return 0.5 * std::erfc(-std::log(limit_seconds / median_seconds) / (kReactionSigma * std::numbers::sqrt2));
}

// The top 53 bits fit a double exactly, so no rounding can produce 1.
double Viewer::uniform() { return static_cast<double>(random() >> 11) * 0x1.0p-53; }

double Viewer::normal() {
    const double u1 = 1.0 - uniform();  // (0, 1]: the logarithm stays finite
    const double u2 = uniform();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
}

// A normal draw of 0 gives the median itself; a draw of 1 stretches 1.2 s to about 1.54 s.
double Viewer::reaction_seconds() { return median_seconds * std::exp(kReactionSigma * normal()); }

Verdict Viewer::judge(const Picture& picture) {
    if (uniform() < like_probability(taste, picture)) return Verdict::like;
    // A second number is drawn only without a like, so the skip propensity is a share of the
    // rejections: a like chance of 0.25 and a propensity of 0.6 give 0.45 skips and 0.30 left to
    // pass.
    return uniform() < skip_propensity ? Verdict::skip : Verdict::let_pass;
}

Viewer reference_viewer(TasteKind taste, Rhythm rhythm, std::uint64_t seed) {
    return Viewer{Taste{taste, 0.0f}, rhythm_median_seconds(rhythm), rhythm_skip_propensity(rhythm),
                  std::mt19937_64(seed)};
}

}  // namespace kova::eval
