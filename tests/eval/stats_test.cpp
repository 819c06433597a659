// The statistics of the figures and the check of a run against recorded bands.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "eval/report.hpp"
#include "eval/stats.hpp"
#include "eval/viewer.hpp"

namespace kova::eval {
namespace {

// Checks the statistics on small hand-made inputs, then the bands built on them. Strings with L
// for a like become answer lists, from which marks per run and group figures are derived. For the
// bands, synthetic runs and recognition figures are assembled into the JSON shape of a full run;
// bands_from turns one such document into bands, and outside_bands lists the figures of another
// that leave them. The case tables change one aspect at a time, so the expected counts tell which
// bands react.
std::vector<bool> answers(const char* pattern) {
    std::vector<bool> out;
    for (const char* c = pattern; *c; ++c) out.push_back(*c == 'L');
    return out;
}

// The position is p times (n - 1) in sorted order: for four values the median lies at 1.5, halfway
// between 2 and 3, and for five the first quartile lands exactly on the second value. Input need
// not be sorted, and an empty list gives 0.
TEST(Quantiles, InterpolateBetweenOrderStatistics) {
    EXPECT_DOUBLE_EQ(quantile({}, 0.5), 0.0);
    EXPECT_DOUBLE_EQ(quantile({3.0}, 0.25), 3.0);
    EXPECT_DOUBLE_EQ(quantile({4, 1, 3, 2}, 0.5), 2.5);
    const Quartiles q = quartiles({5, 1, 4, 2, 3});
    EXPECT_DOUBLE_EQ(q.q1, 2.0);
    EXPECT_DOUBLE_EQ(q.median, 3.0);
    EXPECT_DOUBLE_EQ(q.q3, 4.0);
}

TEST(LearningMarks, SevenLikesInTenAndStuckRuns) {
    // 7 of the answers 3–12 are likes: reached at answer 12.
    EXPECT_EQ(first_reaching(answers("...LLL.LL.LL......"), 10, 0.7), 12u);
    EXPECT_EQ(first_reaching(answers("LLLLLLL"), 10, 0.7), std::nullopt);  // shorter than the window
    EXPECT_EQ(first_reaching(answers("LL.L.LL.L.LL.L.LL.L."), 10, 0.7), std::nullopt);  // 6 in every 10
    // Seven likes are in by answer 7, but the result is 10, because a share is first judged when
    // the window is full.
    EXPECT_EQ(first_reaching(answers("LLLLLLL..."), 10, 0.7), 10u);

    // Under 5 % of 20 answers is no like at all.
    EXPECT_TRUE(gets_stuck(answers("L....................L"), 20, 0.05));
    // The likes are 20 answers apart, so each window of 20 holds exactly one: 1/20 is 5 %, which
    // is not under the limit.
    EXPECT_FALSE(gets_stuck(answers("L...................L...................L"), 20, 0.05));
    EXPECT_FALSE(gets_stuck(answers("..........."), 20, 0.05));  // shorter than the window
    // The start counts from zero and the end is cut to the list: from index 1 the answers are
    // "L.L", two likes.
    EXPECT_EQ(likes_between(answers("LL.L"), 1, 10), 2u);
}

TEST(EqualErrorRate, FromSeparatedToIndistinguishableScores) {
    EXPECT_DOUBLE_EQ(equal_error_rate({80, 90, 95}, {10, 20, 30}), 0.0);
    // Identical scores cannot be told apart, so the errors meet at one half.
    EXPECT_DOUBLE_EQ(equal_error_rate({50, 50}, {50, 50}), 0.5);
    // Members 10..100 by 10, strangers 15 lower: at the threshold 50, 4 of 10 members
    // are refused and 4 of 10 strangers accepted.
    std::vector<double> members, strangers;
    for (int i = 1; i <= 10; ++i) {
        members.push_back(10.0 * i);
        strangers.push_back(10.0 * i - 15.0);
    }
    EXPECT_DOUBLE_EQ(equal_error_rate(members, strangers), 0.4);
    // The threshold falls through the scores, and a score equal to it is accepted. At 2 just one
    // of two members passes; at 1 the other member and the stranger tie and enter together.
    const auto roc = roc_curve({2, 1}, {1});
    ASSERT_EQ(roc.size(), 3u);
    EXPECT_DOUBLE_EQ(roc[1].true_accept, 0.5);
    EXPECT_DOUBLE_EQ(roc[1].false_accept, 0.0);
    EXPECT_DOUBLE_EQ(roc[2].true_accept, 1.0);
    EXPECT_DOUBLE_EQ(roc[2].false_accept, 1.0);
}

// Takes the value at rank p times n, rounded up: with eight values that is ranks 2, 4 and 6, where
// interpolation would give 2.75, 4.5 and 6.25. This matters for marks in which 401 means never:
// averaging 40 and 401 would invent an answer number that no run had.
TEST(Quantiles, OfNearestRankAreAlwaysOneOfTheValues) {
    EXPECT_DOUBLE_EQ(rank_quantile({}, 0.5), 0.0);
    EXPECT_DOUBLE_EQ(rank_quantile({4, 1, 3, 2}, 0.5), 2.0);  // the lower middle one
    EXPECT_DOUBLE_EQ(rank_quantile({10, 401, 401}, 0.5), 401.0);
    const Quartiles q = rank_quartiles({5, 1, 4, 2, 3, 6, 7, 8});
    EXPECT_DOUBLE_EQ(q.q1, 2.0);
    EXPECT_DOUBLE_EQ(q.median, 4.0);
    EXPECT_DOUBLE_EQ(q.q3, 6.0);
    EXPECT_DOUBLE_EQ(mean({}), 0.0);
    EXPECT_DOUBLE_EQ(mean({1, 2, 6}), 3.0);
}

// The first argument is the median reaction time and the second the limit, so equal values give
// one half. The spread is 0.25 on the log scale, which puts a 1.8 s median under a 1.0 s limit at
// Φ(-2.35), just below 0.01.
TEST(ReactionTimes, TheShareBeforeTheLimitFollowsTheLogNormal) {
    EXPECT_NEAR(chance_before(2.2, 2.2), 0.5, 1e-12);
    EXPECT_NEAR(chance_before(1.8, 2.2), 0.7889, 1e-4);  // Φ(ln(2.2 / 1.8) / 0.25)
    EXPECT_NEAR(chance_before(1.2, 2.2), 0.9923, 1e-4);
    EXPECT_GT(chance_before(0.7, 2.2), 0.99999);
    EXPECT_LT(chance_before(1.8, 1.0), 0.01);
}

LearningRun run_of(const std::vector<bool>& liked, float change = 0.5f) {
    LearningRun run;
    run.liked = liked;
    run.inside = liked;
    run.change.assign(liked.size(), change);
    // The zero at the front lowers the mean change of short runs: five answers give (0 + 4 × 0.5)
    // / 5 = 0.4, while runs of 120 or 200 have it outside their last 100.
    if (!run.change.empty()) run.change.front() = 0.0f;
    return run;
}

// Repeats whole patterns, so the length is a multiple of the pattern's; a caller wanting another
// length has to resize.
std::vector<bool> repeated(const char* pattern, std::size_t times) {
    std::vector<bool> out;
    for (std::size_t i = 0; i < times; ++i) {
        for (const char* c = pattern; *c; ++c) out.push_back(*c == 'L');
    }
    return out;
}

TEST(ViewerMarks, EarlyAndLateLikesAndNeverAsBeyondTheRun) {
    // 200 answers: a like in every 4 (never 7 of 10), then every answer liked from 150.
    std::vector<bool> late = repeated("L...", 150 / 4);
    // The integer division gives 37 patterns, or 148 answers; two more without a like fill up to
    // 150, so the tail starts at answer 151.
    late.resize(150, false);
    const std::vector<bool> tail = repeated("L", 50);
    late.insert(late.end(), tail.begin(), tail.end());
    struct Case {
        const char* what;
        std::vector<bool> liked;
        RunMarks expected;
    };
    // Never is written as one more than the run's length: 201 for 200 answers, 6 for 5. In the
    // late run the window 148 to 157 is the first with seven likes, and its last 100 answers hold
    // 12 scattered likes plus the 50 of the tail, hence 0.62.
    const Case cases[] = {
        {"never 7 of 10", repeated("L...", 50), {201, 13, 25, 0.25, 0.5}},
        {"liked from the start", repeated("L", 120), {10, 50, 100, 1.0, 0.5}},
        {"liked late", late, {157, 13, 25, 0.62, 0.5}},
        {"shorter than the window", repeated("L", 5), {6, 5, 5, 1.0, 0.4}},
    };
    for (const Case& c : cases) {
        LearningRun run = run_of(c.liked);
        run.opposite.assign(run.liked.size(), false);
        run.opposite.front() = true;  // one answer in the run showed an opposite
        const RunMarks m = run_marks(run);
        // This share is taken over the whole run: the marked answer is the first, which the last
        // 100 of a longer run would miss.
        EXPECT_DOUBLE_EQ(m.opposite_share, 1.0 / static_cast<double>(run.liked.size())) << c.what;
        EXPECT_DOUBLE_EQ(m.reach_70, c.expected.reach_70) << c.what;
        EXPECT_DOUBLE_EQ(m.likes_first_50, c.expected.likes_first_50) << c.what;
        EXPECT_DOUBLE_EQ(m.likes_first_100, c.expected.likes_first_100) << c.what;
        EXPECT_DOUBLE_EQ(m.like_share_last100, c.expected.like_share_last100) << c.what;
        EXPECT_NEAR(m.change_last100, c.expected.change_last100, 1e-9) << c.what;
    }
}

TEST(ViewerMarks, AGroupReadsNeverWhenMostOfItNeverGetsThere) {
    const auto marks = [](std::initializer_list<double> reach) {
        std::vector<RunMarks> out;
        double likes = 10;
        for (double r : reach) {
            // Likes rise by 2 from run to run (10, 12, 14) and the other like marks follow, so the
            // expected group figures 12, 24 and 0.24 are those of the middle run.
            out.push_back(RunMarks{r, likes, 2 * likes, likes / 50, 1.0});
            likes += 2;
        }
        return out;
    };
    const ViewerFigures most_never = viewer_figures_of(marks({30, 401, 401}));
    // Two of three runs never get there, so the middle value is 401 itself; with one such run,
    // below, it is a real answer number.
    EXPECT_DOUBLE_EQ(most_never.reach_70, 401);
    EXPECT_DOUBLE_EQ(viewer_figures_of(marks({30, 40, 401})).reach_70, 40);
    EXPECT_DOUBLE_EQ(most_never.likes_first_50, 12);
    EXPECT_DOUBLE_EQ(most_never.likes_first_100, 24);
    EXPECT_DOUBLE_EQ(most_never.like_share_last100, 0.24);
}

// A full run's figures: one configuration of three runs whose marks are given, and one
// household (plus replicates) whose recognition figures are given.
struct Recognition {
    // The tests fill these by position, so reordering the fields would silently change every case.
    double top1, above_unknown, strangers_unknown, lead, rank;
};

// The keys differ from the field names: above_unknown is stored as shown_as_self, lead as
// lead_median and rank as rank_mean.
Json book_json(std::size_t size, const Recognition& r) {
    return Json{{"book_size", size},        {"top1", r.top1},
                {"shown_as_self", r.above_unknown}, {"strangers_unknown", r.strangers_unknown},
                {"lead_median", r.lead},    {"rank_mean", r.rank}};
}

Json household_json(const Recognition& r) {
    // With a single name in the book, top-1 and rank are fixed at 1 and the lead at 0. The same
    // books serve the checkpoint and the total, so a shifted figure appears in both places.
    const Json books = Json::array({book_json(1, {1, r.above_unknown, r.strangers_unknown, 0, 1}), book_json(10, r)});
    return Json{{"checkpoints", Json::array({Json{{"likes", 20}, {"books", books}}})}, {"all_checkpoints", books}};
}

Json figures_with(double like_median, double inside_median, const std::vector<RunMarks>& runs,
                  const std::vector<Recognition>& households, const std::vector<Recognition>& replicates = {}) {
    // Quartiles lie 0.1 on either side of the given median. These two shares are set apart from
    // the runs, so a test can move them without touching the viewer figures.
    const auto q = [](double m) { return Json{{"q1", m - 0.1}, {"median", m}, {"q3", m + 0.1}}; };
    Json per_run = Json::array();
    for (const RunMarks& m : runs) {
        per_run.push_back(Json{{"reach_70", m.reach_70},
                               {"likes_first_50", m.likes_first_50},
                               {"likes_first_100", m.likes_first_100},
                               {"like_share_last100", m.like_share_last100},
                               {"change_last100", m.change_last100},
                               {"opposite_share", m.opposite_share}});
    }
    Json config{{"taste", "bright"},
                {"rhythm", "fast"},
                {"start", "cold pool"},
                {"like_share_last100", q(like_median)},
                {"inside_last100", q(inside_median)},
                {"per_run", per_run}};
    // Derived from the same runs as per_run, so the group's figures and the runs that bands are
    // drawn from agree.
    const ViewerFigures v = viewer_figures_of(runs);
    Json viewer{{"taste", "bright"},
                {"start", "cold pool"},
                {"reach_70", v.reach_70},
                {"likes_first_50", v.likes_first_50},
                {"likes_first_100", v.likes_first_100},
                {"like_share_last100", v.like_share_last100},
                {"change_last100", v.change_last100},
                {"opposite_share", v.opposite_share}};
    // The first household doubles as the top-level figures, so the list must not be empty.
    Json recognition = household_json(households.front());
    // Names the book size that is banded. Were size 1 banded too, a drop in shown_as_self would
    // leave more bands than the recognition cases expect.
    recognition["whole_book"] = 10;
    recognition["households"] = Json::array();
    for (const Recognition& h : households) recognition["households"].push_back(household_json(h));
    // The key is left out when there are no replicates, which makes the households supply the
    // spread.
    if (!replicates.empty()) {
        recognition["replicates"] = Json::array();
        for (const Recognition& r : replicates) recognition["replicates"].push_back(household_json(r));
    }
    return Json{{"learning", Json::array({config})},
                {"viewer", Json::array({viewer})},
                {"recognition", recognition}};
}

// Deliberately unsorted in the first mark; the group's medians are 50, 12, 32, 0.62 and 1.6.
const std::vector<RunMarks> kRuns{{40, 10, 30, 0.6, 1.5}, {60, 12, 34, 0.62, 1.6}, {50, 14, 32, 0.64, 1.7}};
constexpr Recognition kHousehold{0.5, 0.5, 0.0, 0.2, 2.0};

std::size_t outside(const Json& figures, const Json& bands) { return outside_bands(figures, bands).size(); }

TEST(Bands, LateSharesMayMoveAMarginBeyondTheQuartiles) {
    const Json bands = bands_from(figures_with(0.6, 0.7, kRuns, {kHousehold}), BandSettings{.sample_seeds = 3});
    EXPECT_EQ(outside(figures_with(0.6, 0.7, kRuns, {kHousehold}), bands), 0u);
    // The quartiles are 0.5 to 0.7 for likes and 0.6 to 0.8 for inside, so both values lie 0.04
    // beyond them and must still pass.
    EXPECT_EQ(outside(figures_with(0.46, 0.84, kRuns, {kHousehold}), bands), 0u);  // at the edges
    EXPECT_EQ(outside(figures_with(0.3, 0.7, kRuns, {kHousehold}), bands), 1u);   // learning lost
    EXPECT_EQ(outside(figures_with(0.6, 0.9, kRuns, {kHousehold}), bands), 1u);   // suspiciously better
}

TEST(Bands, ViewerFiguresStayWithinWhatDrawsOfTheFullRunGive) {
    // Three runs drawn from three: every draw is the same group, so each band is the
    // group's figure with the least widening (2 answers, half a like, 1 %, 0.01).
    const Json bands = bands_from(figures_with(0.6, 0.7, kRuns, {kHousehold}), BandSettings{.sample_seeds = 3});
    const Json& band = bands["viewer"][0];
    // The group's median of 50 answers less the widening of 2; likewise 12 likes less one half
    // give 11.5 below.
    EXPECT_DOUBLE_EQ(band["reach_70"][0].get<double>(), 48.0);
    EXPECT_DOUBLE_EQ(band["reach_70"][1].get<double>(), 52.0);
    EXPECT_DOUBLE_EQ(band["likes_first_50"][0].get<double>(), 11.5);
    EXPECT_NEAR(band["like_share_last100"][1].get<double>(), 0.63, 1e-12);

    struct Case {
        const char* what;
        std::vector<RunMarks> runs;
        std::size_t outside;
    };
    // Each row is judged by its group median: 80, 90 and 70 give 80, beyond 52, so one band is
    // left. Fewer early likes count twice, since the first 50 and the first 100 have separate
    // bands.
    const Case cases[] = {
        {"the same runs", kRuns, 0},
        {"slower to 7 of 10", {{80, 10, 30, 0.6, 1.5}, {90, 12, 34, 0.62, 1.6}, {70, 14, 32, 0.64, 1.7}}, 1},
        {"fewer early likes", {{40, 5, 15, 0.6, 1.5}, {60, 6, 16, 0.62, 1.6}, {50, 7, 17, 0.64, 1.7}}, 2},
        {"less change between pictures", {{40, 10, 30, 0.6, 0.2}, {60, 12, 34, 0.62, 0.2}, {50, 14, 32, 0.64, 0.2}}, 1},
        {"most never get there", {{40, 10, 30, 0.6, 1.5}, {401, 12, 34, 0.62, 1.6}, {401, 14, 32, 0.64, 1.7}}, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(outside(figures_with(0.6, 0.7, c.runs, {kHousehold}), bands), c.outside) << c.what;
}

TEST(Bands, RecognitionStaysWithinTheSpreadOfItsRuns) {
    // Two replicates beside the household: the spread of top-1 is 0.4 to 0.6, widened by
    // a quarter and 0.05 to 0.3 to 0.7; every other household is left out.
    const std::vector<Recognition> replicates{{0.4, 0.4, 0.0, 0.1, 2.5}, {0.6, 0.6, 0.0, 0.3, 1.5}};
    // The second household is extreme on purpose: if it counted beside the replicates, the bands
    // would stretch to its rank of 9 and its unknown share of 1, and cases below that must fail
    // would pass.
    const Json bands = bands_from(figures_with(0.6, 0.7, kRuns, {kHousehold, {0.0, 0.0, 1.0, 0.0, 9.0}}, replicates),
                                  BandSettings{.sample_seeds = 3});
    struct Case {
        const char* what;
        Recognition quick;
        // Top-1 and shown_as_self both fall to 0.2 in the third row, giving two figures times two
        // places, so 4. An unknown share of 0.04 passes although the replicates both have 0,
        // because the widening has a fixed part.
        std::size_t outside;
    };
    // Each figure is banded after 20 likes and at every checkpoint together, so a change
    // leaves two bands.
    const Case cases[] = {
        {"as the household", kHousehold, 0},
        {"within the spread", {0.31, 0.69, 0.04, 0.06, 3.8}, 0},
        {"right name rarely on top", {0.2, 0.2, 0.0, 0.2, 2.0}, 4},
        {"strangers shown as unknown", {0.5, 0.5, 0.4, 0.2, 2.0}, 2},
        {"no lead", {0.5, 0.5, 0.0, 0.01, 2.0}, 2},
        {"the right name far down the list", {0.5, 0.5, 0.0, 0.2, 5.0}, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outside(figures_with(0.6, 0.7, kRuns, {c.quick}), bands), c.outside) << c.what;
    }
    // Without replicates the households' spread counts.
    const Json wide = bands_from(figures_with(0.6, 0.7, kRuns, {kHousehold, {0.1, 0.1, 0.0, 0.05, 4.0}}),
                                 BandSettings{.sample_seeds = 3});
    // The same figures left four bands above; here the households span 0.1 to 0.5 in top-1, so 0.2
    // is inside.
    EXPECT_EQ(outside(figures_with(0.6, 0.7, kRuns, {{0.2, 0.2, 0.0, 0.2, 2.0}}), wide), 0u);
}

}  // namespace
}  // namespace kova::eval
