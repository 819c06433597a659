// Number texts and bar fractions of the side panels' figures.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/enroll_current_session.hpp"
#include "identity/signature.hpp"
#include "reward/reward_model.hpp"
#include "ui/figures.hpp"

namespace kova {

// GoogleTest finds this by argument-dependent lookup, which does not look into the unnamed
// namespace below, so it must stay in kova itself. Failed comparisons then print the label,
// fraction and text.
void PrintTo(const StatFigure& f, std::ostream* os) {
    *os << "{\"" << f.label << "\", " << f.fraction << ", \"" << f.value << "\"}";
}

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct TextCase {
    // A float literal widens to double without changing its value, so a case such as 0.995f still
    // carries its single-precision error into the function.
    double value;
    const char* text;
};

// 12.5 and 13.5 are exact ties and go to the even neighbours 12 and 14, while 12.500001 is past
// the tie and gives 13. -0.4 must lose its minus sign, and NaN reads as zero.
TEST(FigureText, PercentRoundsTiesToEven) {
    const std::vector<TextCase> cases = {
        {12.5, "12%"}, {13.5, "14%"}, {100.0f * (1.0f / 3.0f), "33%"}, {99.5, "100%"},
        {0.0, "0%"},   {-0.4, "0%"},  {12.500001, "13%"},              {kNaN, "0%"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(percent_text(c.value), c.text) << c.value;
}

// The dash depends on the value before rounding: 0.4 is positive and shows "0 ms", while zero,
// negative values and NaN show "-".
TEST(FigureText, MillisecondsRoundTiesToEvenAndShowDashForNone) {
    const std::vector<TextCase> cases = {
        {812.5, "812 ms"}, {813.5, "814 ms"}, {1234.0, "1234 ms"}, {0.4, "0 ms"},
        {0.0, "-"},        {-3.0, "-"},       {kNaN, "-"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(ms_text(c.value), c.text) << c.value;
}

// The two huge inputs lie outside the signed 64-bit range and must stop at its ends, since
// converting them directly would be undefined behaviour. -0.5 rounds to zero and shows no minus.
TEST(FigureText, WholeNumbersRoundTiesToEvenAndSaturate) {
    const std::vector<TextCase> cases = {
        {0.5, "0"}, {1.5, "2"}, {2.5, "2"}, {-2.5, "-2"}, {-0.5, "0"}, {120.0, "120"},
        {1e30, "9223372036854775807"}, {-1e30, "-9223372036854775808"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(whole_text(c.value), c.text) << c.value;
}

// 0.125 and 0.375 are exact in binary, so they are true ties and go to the even digits 0.12 and
// 0.38. The other near-ties are decided by the stored value, not by the decimal as written.
TEST(FigureText, TwoDecimalsRoundTheExactSinglePrecisionValue) {
    const std::vector<TextCase> cases = {
        {0.125f, "0.12"}, {0.375f, "0.38"}, {0.5f, "0.50"}, {1.0f, "1.00"},
        // 0.995f lies just above 0.995 and 0.015f just below 0.015.
        {0.995f, "1.00"}, {0.015f, "0.01"}, {0.1f, "0.10"}, {-0.25f, "-0.25"}, {-0.004f, "0.00"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(two_decimals(c.value), c.text) << c.value;
}

// The sign is chosen after rounding: -0.001 becomes zero and takes a plus, while -0.006 becomes
// -0.01 and keeps its minus.
TEST(FigureText, SignedTwoDecimalsTakeTheSignOfTheRoundedFigure) {
    const std::vector<TextCase> cases = {
        {0.0, "+0.00"},     {-0.0, "+0.00"},   {-0.001f, "+0.00"}, {0.004f, "+0.00"}, {0.125f, "+0.12"},
        {-0.125f, "-0.12"}, {-0.5f, "-0.50"},  {-0.006f, "-0.01"}, {1.5f, "+1.50"},   {-1.0f, "-1.00"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(signed_two_decimals(c.value), c.text) << c.value;
}

// What a session's counters show in the four Session rows.
struct SessionCase {
    const char* what;
    std::uint32_t frames, likes, rt_count;
    // Sum of the reaction times in milliseconds; the mean shown is this divided by rt_count, so
    // 1627 over 2 gives 813.5, shown as "814 ms".
    double rt_sum;
    std::array<const char*, 4> texts;
    std::array<float, 4> fractions;
};

// The bars are full at 120 frames, 40 likes, a like rate of 1 and a mean of 2000 ms. Beyond that
// the bar stays at 1 while the text goes on: 900000 ms over 100 reactions shows "9000 ms". With no
// reactions the mean shows a dash and an empty bar.
TEST(SessionFigures, TextsAndBarsFollowTheSessionCounters) {
    const std::vector<SessionCase> cases = {
        {"session start", 1, 0, 0, 0.0, {"1", "0", "0%", "-"}, {1.0f / 120.0f, 0.0f, 0.0f, 0.0f}},
        {"one like in eight", 8, 1, 1, 700.0, {"8", "1", "12%", "700 ms"}, {8.0f / 120.0f, 1.0f / 40.0f, 0.125f, 0.35f}},
        {"one like in three", 3, 1, 1, 812.5, {"3", "1", "33%", "812 ms"}, {3.0f / 120.0f, 1.0f / 40.0f, 1.0f / 3.0f, 812.5f / 2000.0f}},
        {"tie to the even above", 4, 2, 2, 1627.0, {"4", "2", "50%", "814 ms"}, {4.0f / 120.0f, 2.0f / 40.0f, 0.5f, 813.5f / 2000.0f}},
        {"full bars", 120, 40, 40, 80000.0, {"120", "40", "33%", "2000 ms"}, {1.0f, 1.0f, 1.0f / 3.0f, 1.0f}},
        {"beyond full", 500, 100, 100, 900000.0, {"500", "100", "20%", "9000 ms"}, {1.0f, 1.0f, 0.2f, 1.0f}},
    };
    for (const SessionCase& c : cases) {
        SessionStats stats;
        stats.frames_shown = c.frames;
        stats.likes = c.likes;
        stats.rt_count = c.rt_count;
        stats.rt_sum = c.rt_sum;
        const auto rows = session_figures(compute_session_signature(stats, 0));
        const std::array<const char*, 4> labels = {"frames", "likes", "like rate", "mean RT"};
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(rows[i].label, labels[i]) << c.what;
            EXPECT_EQ(rows[i].value, c.texts[i]) << c.what << ", row " << labels[i];
            // The fractions come from divisions, so a few units of rounding in the last place are
            // tolerated.
            EXPECT_FLOAT_EQ(rows[i].fraction, c.fractions[i]) << c.what << ", row " << labels[i];
        }
    }
}

// Builds a match whose share is a percentage from 0 to 100. The id must be made before the name is
// moved from.
ProbeMatch match(std::string name, float share) {
    ProbeMatch m;
    m.user_id = "id-" + name;
    m.display_name = std::move(name);
    m.share = share;
    return m;
}

TEST(MatchFigures, WithoutMatchesOnlyUnknownShowsAFullBar) {
    const std::vector<StatFigure> rows = match_figures(ProbeState{});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (StatFigure{"unknown", 1.0f, "100%"}));
}

// Gus and Hal fall past the sixth place and get no row, and their 3 percent is not added to
// "unknown", which stays at 11.5 and rounds to the even 12%.
TEST(MatchFigures, ListTheFirstSixMatchesThenUnknown) {
    ProbeState probe;
    for (const auto& [name, share] : std::vector<std::pair<std::string, float>>{
             {"Ann", 30.0f}, {"Bo %s##x", 20.0f}, {"Cy", 12.5f}, {"Di", 10.0f},
             {"Ed", 8.0f}, {"Fay", 5.0f}, {"Gus", 2.0f}, {"Hal", 1.0f}}) {
        probe.matches.push_back(match(name, share));
    }
    probe.unknown_percent = 11.5f;
    const std::vector<StatFigure> rows = match_figures(probe);
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[0], (StatFigure{"Ann", 0.3f, "30%"}));
    // "%s" would be a printf directive and "##" would hide the rest of an ImGui label, so this
    // name shows that neither is stripped or escaped here.
    EXPECT_EQ(rows[1].label, "Bo %s##x");  // names are kept as typed
    EXPECT_EQ(rows[2].value, "12%");
    EXPECT_EQ(rows[5].label, "Fay");
    EXPECT_EQ(rows[6], (StatFigure{"unknown", 0.115f, "12%"}));
}

// Shares of 130 and -5 give a full and an empty bar. "unknown" keeps its row even at zero percent.
TEST(MatchFigures, BarsAreLimitedToTheirRange) {
    ProbeState probe;
    probe.matches = {match("Over", 130.0f), match("Under", -5.0f)};
    probe.unknown_percent = 0.0f;
    const std::vector<StatFigure> rows = match_figures(probe);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].fraction, 1.0f);
    EXPECT_EQ(rows[1].fraction, 0.0f);
    EXPECT_EQ(rows[2], (StatFigure{"unknown", 0.0f, "0%"}));
}

// Evidence is stored as a fraction, unlike the shares, which are percentages. Only its bar is
// limited: 1.25 fills the bar but still reads "125%".
TEST(MatchFigures, EvidenceIsAPercentageOfTheFraction) {
    ProbeState probe;
    probe.evidence = 0.125f;
    EXPECT_EQ(evidence_figure(probe), (StatFigure{"evidence", 0.125f, "12%"}));
    probe.evidence = 1.25f;
    EXPECT_EQ(evidence_figure(probe), (StatFigure{"evidence", 1.0f, "125%"}));
}

// Limits apply to the bar and not to the text: an edge value of 1.5 draws a full bar beside
// "1.50", and -0.2 an empty one beside "-0.20".
TEST(FieldFigures, ShowFourFeaturesAndTwoLatentEntries) {
    FrameFeatures features{};
    features[feature_at::kEntropy] = 0.125f;
    features[feature_at::kEdgeFraction] = 1.5f;
    features[feature_at::kHSymmetry] = -0.2f;
    features[feature_at::kVSymmetry] = 0.5f;
    Latent latent = neutral_latent();
    latent[latent_at::kContrast] = 0.25f;
    latent[latent_at::kCoherence] = 0.875f;
    const auto rows = field_figures(features, latent);
    const std::array<StatFigure, 6> expected = {
        StatFigure{"entropy", 0.125f, "0.12"},  StatFigure{"edge", 1.0f, "1.50"},
        StatFigure{"h symmetry", 0.0f, "-0.20"}, StatFigure{"v symmetry", 0.5f, "0.50"},
        StatFigure{"contrast", 0.25f, "0.25"},  StatFigure{"coherence", 0.875f, "0.88"},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], expected[i]) << i;
}

// A zero weight sits in the middle of its bar, and with all weights tied the order falls back to
// the index, which gives the first seven names.
TEST(AttractorFigures, AFreshModelListsTheFirstSevenDimensionsAtHalfBars) {
    const RewardModel model = RewardModel::make_new();
    const std::vector<StatFigure> rows = attractor_figures(model.w);
    const std::vector<std::string> names = {"palette_hue", "palette_sat", "palette_val", "palette_spread",
                                            "palette_warmth", "contrast", "sym_h"};
    ASSERT_EQ(rows.size(), names.size());
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], (StatFigure{names[i], 0.5f, "+0.00"}));
}

// Rows are ordered by absolute weight, and the bar is (w + 1) / 2 limited to 0 to 1, so -0.5 gives
// 0.25 and 2.0 gives 1. Weights 1 and 3 tie at 0.5 and keep index order; the zero weights 0 and 2
// fill the last two rows.
TEST(AttractorFigures, FollowMagnitudeWithIndexOrderForTies) {
    std::array<float, kModelInputs> w{};
    w[3] = 0.5f;
    w[1] = -0.5f;
    w[20] = -0.9f;
    w[9] = 2.0f;
    w[12] = -1.5f;
    w[25] = 5.0f;  // a context weight: never an attractor
    const std::vector<StatFigure> rows = attractor_figures(w);
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[0], (StatFigure{"spatial_freq", 1.0f, "+2.00"}));
    EXPECT_EQ(rows[1], (StatFigure{"noise_level", 0.0f, "-1.50"}));
    EXPECT_EQ(rows[2].label, "grad_bias_y");
    EXPECT_EQ(rows[2].value, "-0.90");
    // (-0.9 + 1) / 2 is not exact in single precision, so this fraction is compared with a
    // tolerance.
    EXPECT_FLOAT_EQ(rows[2].fraction, 0.05f);
    EXPECT_EQ(rows[3], (StatFigure{"palette_sat", 0.25f, "-0.50"}));
    EXPECT_EQ(rows[4], (StatFigure{"palette_spread", 0.75f, "+0.50"}));
    EXPECT_EQ(rows[5].label, "palette_hue");
    EXPECT_EQ(rows[6].label, "palette_val");
}

// NaN compares false with every number, so a plain magnitude comparison would not give a valid
// sort order; here index 1 must come after even the zero at index 3. Asking for seven of five
// weights yields five, and an empty span yields no rows.
TEST(AttractorFigures, UseOnlyTheWeightsThereAreAndSortNaNLast) {
    const std::vector<float> five = {0.1f, std::numeric_limits<float>::quiet_NaN(), -0.3f, 0.0f, 0.2f};
    EXPECT_EQ(strongest_dimensions(five, 7), (std::vector<std::size_t>{2, 4, 0, 3, 1}));
    EXPECT_EQ(attractor_figures(five).size(), 5u);
    EXPECT_TRUE(attractor_figures(std::span<const float>{}).empty());
}

}  // namespace
}  // namespace kova
