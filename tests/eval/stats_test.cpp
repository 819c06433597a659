// The statistics of the figures and the check of a run against recorded bands.
#include <gtest/gtest.h>

#include <vector>

#include "eval/report.hpp"
#include "eval/stats.hpp"

namespace kova::eval {
namespace {

std::vector<bool> answers(const char* pattern) {
    std::vector<bool> out;
    for (const char* c = pattern; *c; ++c) out.push_back(*c == 'L');
    return out;
}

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
    EXPECT_EQ(first_reaching(answers("LLLLLLL..."), 10, 0.7), 10u);

    // Under 5 % of 20 answers is no like at all.
    EXPECT_TRUE(gets_stuck(answers("L....................L"), 20, 0.05));
    EXPECT_FALSE(gets_stuck(answers("L...................L...................L"), 20, 0.05));
    EXPECT_FALSE(gets_stuck(answers("..........."), 20, 0.05));  // shorter than the window
    EXPECT_EQ(likes_between(answers("LL.L"), 1, 10), 2u);
}

TEST(EqualErrorRate, FromSeparatedToIndistinguishableScores) {
    EXPECT_DOUBLE_EQ(equal_error_rate({80, 90, 95}, {10, 20, 30}), 0.0);
    EXPECT_DOUBLE_EQ(equal_error_rate({50, 50}, {50, 50}), 0.5);
    // Members 10..100 by 10, strangers 15 lower: at the threshold 50, 4 of 10 members
    // are refused and 4 of 10 strangers accepted.
    std::vector<double> members, strangers;
    for (int i = 1; i <= 10; ++i) {
        members.push_back(10.0 * i);
        strangers.push_back(10.0 * i - 15.0);
    }
    EXPECT_DOUBLE_EQ(equal_error_rate(members, strangers), 0.4);
    const auto roc = roc_curve({2, 1}, {1});
    ASSERT_EQ(roc.size(), 3u);
    EXPECT_DOUBLE_EQ(roc[1].true_accept, 0.5);
    EXPECT_DOUBLE_EQ(roc[1].false_accept, 0.0);
    EXPECT_DOUBLE_EQ(roc[2].true_accept, 1.0);
    EXPECT_DOUBLE_EQ(roc[2].false_accept, 1.0);
}

Json figures_with(double like_median, double inside_median, double top1) {
    const auto q = [](double m) { return Json{{"q1", m - 0.1}, {"median", m}, {"q3", m + 0.1}}; };
    Json config{{"taste", "bright"}, {"rhythm", "fast"}, {"start", "cold pool"},
                {"like_share_last100", q(like_median)}, {"inside_last100", q(inside_median)}};
    Json book{{"book_size", 10}, {"top1", top1}};
    return Json{{"learning", Json::array({config})},
                {"recognition", {{"checkpoints", Json::array({Json{{"likes", 20}, {"books", Json::array({book})}}})}}}};
}

TEST(Bands, AQuickRunMustStayNearTheFullRun) {
    const Json bands = bands_from(figures_with(0.6, 0.7, 0.8), 0.05, 0.3);
    EXPECT_TRUE(outside_bands(figures_with(0.6, 0.7, 0.8), bands).empty());
    EXPECT_TRUE(outside_bands(figures_with(0.46, 0.84, 0.51), bands).empty());  // at the edges
    EXPECT_EQ(outside_bands(figures_with(0.3, 0.7, 0.8), bands).size(), 1u);  // learning lost
    EXPECT_EQ(outside_bands(figures_with(0.6, 0.9, 0.8), bands).size(), 1u);  // suspiciously better
    EXPECT_EQ(outside_bands(figures_with(0.6, 0.7, 0.4), bands).size(), 1u);  // recognition lost
    EXPECT_EQ(outside_bands(figures_with(0.3, 0.5, 0.1), bands).size(), 3u);
}

}  // namespace
}  // namespace kova::eval
