// Number texts and bar fractions of the side panels' figures.
#include "ui/figures.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "common/numeric.hpp"

namespace kova {

std::int64_t round_half_even(double x) {
    if (std::isnan(x)) return 0;
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    if (x >= kLimit) return std::numeric_limits<std::int64_t>::max();
    if (x <= -kLimit) return std::numeric_limits<std::int64_t>::min();
    // floor is exact here and so is x - floor(x), so the tie test sees the true value.
    const double below = std::floor(x);
    const double rest = x - below;
    double r = below;
    if (rest > 0.5 || (rest == 0.5 && std::fmod(below, 2.0) != 0.0)) r = below + 1.0;
    if (r >= kLimit) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(r);
}

namespace {

// Magnitude of a rounded figure without overflow for the most negative value.
std::uint64_t magnitude(std::int64_t q) {
    return q < 0 ? std::uint64_t(0) - static_cast<std::uint64_t>(q) : static_cast<std::uint64_t>(q);
}

// q / 100 written with exactly two decimals, without its sign.
std::string hundredths_text(std::uint64_t a) {
    std::string out = std::to_string(a / 100);
    const std::uint64_t cents = a % 100;
    out += '.';
    out += static_cast<char>('0' + cents / 10);
    out += static_cast<char>('0' + cents % 10);
    return out;
}

// Rounds a single-precision figure to hundredths. Multiplying a float by 100 in double
// precision is exact (24 + 7 significant bits), so ties are decided on the true value.
std::int64_t hundredths(double x) { return round_half_even(x * 100.0); }

StatFigure figure(std::string label, float fraction, std::string value) {
    return StatFigure{std::move(label), clamp01(fraction), std::move(value)};
}

}  // namespace

std::string whole_text(double x) { return std::to_string(round_half_even(x)); }

std::string percent_text(double percent) { return whole_text(percent) + "%"; }

std::string ms_text(double ms) {
    if (!(ms > 0.0)) return "-";
    return whole_text(ms) + " ms";
}

// The sign first, then the digits appended (prepending the sign to the digits' string
// trips a false overlap warning of GCC 12's string inlining).
std::string two_decimals(double x) {
    const std::int64_t q = hundredths(x);
    std::string out = q < 0 ? "-" : "";
    out += hundredths_text(magnitude(q));
    return out;
}

std::string signed_two_decimals(double x) {
    const std::int64_t q = hundredths(x);
    std::string out = q < 0 ? "-" : "+";
    out += hundredths_text(magnitude(q));
    return out;
}

std::array<StatFigure, 4> session_figures(const SessionSignature& s) {
    const float like_rate = s[signature_at::kLikeRate];
    const float mean_rt = s[signature_at::kMeanRt];
    const float likes = s[signature_at::kLikes];
    const float frames = s[signature_at::kFrames];
    return {
        figure("frames", frames / 120.0f, whole_text(frames)),
        figure("likes", likes / 40.0f, whole_text(likes)),
        figure("like rate", like_rate, percent_text(100.0f * like_rate)),
        figure("mean RT", mean_rt / 2000.0f, ms_text(mean_rt)),
    };
}

StatFigure evidence_figure(const ProbeState& probe) {
    return figure("evidence", probe.evidence, percent_text(100.0f * probe.evidence));
}

std::vector<StatFigure> match_figures(const ProbeState& probe) {
    std::vector<StatFigure> rows;
    if (probe.matches.empty()) {
        rows.push_back(figure("unknown", 1.0f, "100%"));
        return rows;
    }
    const std::size_t shown = std::min<std::size_t>(6, probe.matches.size());
    rows.reserve(shown + 1);
    for (std::size_t i = 0; i < shown; ++i) {
        const ProbeMatch& m = probe.matches[i];
        rows.push_back(figure(m.display_name, m.share / 100.0f, percent_text(m.share)));
    }
    rows.push_back(figure("unknown", probe.unknown_percent / 100.0f, percent_text(probe.unknown_percent)));
    return rows;
}

std::array<StatFigure, 6> field_figures(const FrameFeatures& features, const Latent& latent) {
    auto row = [](const char* label, float v) { return figure(label, v, two_decimals(v)); };
    return {
        row("entropy", features[feature_at::kEntropy]),
        row("edge", features[feature_at::kEdgeFraction]),
        row("h symmetry", features[feature_at::kHSymmetry]),
        row("v symmetry", features[feature_at::kVSymmetry]),
        row("contrast", latent[latent_at::kContrast]),
        row("coherence", latent[latent_at::kCoherence]),
    };
}

std::vector<std::size_t> strongest_dimensions(std::span<const float> weights, std::size_t count) {
    const std::size_t n = std::min(kLatentDims, weights.size());
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    // A NaN weight has no magnitude to compare; it sorts after every number.
    auto magnitude_of = [&](std::size_t i) {
        const float w = weights[i];
        return std::isnan(w) ? -1.0f : std::fabs(w);
    };
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return magnitude_of(a) > magnitude_of(b); });
    order.resize(std::min(count, n));
    return order;
}

std::vector<StatFigure> attractor_figures(std::span<const float> weights) {
    std::vector<StatFigure> rows;
    for (std::size_t i : strongest_dimensions(weights, 7)) {
        const float w = weights[i];
        rows.push_back(figure(std::string(latent_dim_names[i]), (w + 1.0f) / 2.0f, signed_two_decimals(w)));
    }
    return rows;
}

}  // namespace kova
