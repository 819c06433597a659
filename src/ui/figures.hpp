// The figures the side panels show: their number texts and bar fractions, computed as
// plain rows so that the panels only draw them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "features/features.hpp"
#include "identity/identity_types.hpp"
#include "latent/latent.hpp"

namespace kova {

// One stat_row: a label, a bar filled to `fraction` (already limited to [0, 1]) and
// the value text written on the bar.
struct StatFigure {
    std::string label;
    float fraction = 0;
    std::string value;
    bool operator==(const StatFigure&) const = default;
};

// x rounded to the nearest integer, an exact tie going to the even neighbour; NaN
// gives 0 and values beyond the 64-bit range saturate.
std::int64_t round_half_even(double x);

// x with no decimals ("12" for 12.5, "14" for 13.5).
std::string whole_text(double x);
// A percentage with no decimals followed by "%" ("12%" for 12.5).
std::string percent_text(double percent);
// "-" when ms <= 0 (or NaN), otherwise the milliseconds with no decimals and " ms".
std::string ms_text(double ms);
// x with two decimals ("0.12" for 0.125, "-0.50" for -0.5).
std::string two_decimals(double x);
// x with an explicit sign and two decimals ("+0.12", "-0.50"). The sign is that of the
// rounded figure, so everything that rounds to zero, -0.001 included, reads "+0.00".
std::string signed_two_decimals(double x);

// The four Session figures from a session signature: frames, likes, like rate, mean RT.
std::array<StatFigure, 4> session_figures(const SessionSignature& s);

// The evidence row of the Match section.
StatFigure evidence_figure(const ProbeState& probe);
// The match rows of the Match section: the first six matches, then "unknown".
std::vector<StatFigure> match_figures(const ProbeState& probe);

// The six Current Field rows: four measured features of the picture on screen and two
// entries of its latent.
std::array<StatFigure, 6> field_figures(const FrameFeatures& features, const Latent& latent);

// Indices of the `count` weights of largest magnitude among the first
// min(24, weights.size()), largest first; equal magnitudes keep index order.
std::vector<std::size_t> strongest_dimensions(std::span<const float> weights, std::size_t count);
// The seven Attractors rows: the strongest latent dimensions of the preference model.
std::vector<StatFigure> attractor_figures(std::span<const float> weights);

}  // namespace kova
