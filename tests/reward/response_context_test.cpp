#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "app/app.hpp"
#include "reward/selection.hpp"

namespace kova {
namespace {

constexpr std::int64_t kNow = 1'700'000'000'000;

void set_ring(App& app, const std::vector<ResponseRecord>& records) {
    app.recent_responses.assign(records.begin(), records.end());
}

TEST(ResponseContext, NoResponsesYet) {
    struct Case {
        std::uint32_t frames_since_like;
        float frames_without_like;
    };
    for (const Case& c : {Case{0, 0.0f}, Case{1, 0.05f}, Case{7, 0.35f}, Case{20, 1.0f},
                          Case{41, 1.0f}, Case{4294967295u, 1.0f}}) {
        App app;
        app.session_stats.frames_since_like = c.frames_since_like;
        const ResponseContext ctx = response_context(app, kNow);
        EXPECT_EQ(ctx[0], 0.0f);
        EXPECT_EQ(ctx[1], 0.5f);
        EXPECT_EQ(ctx[2], 1.0f);
        EXPECT_FLOAT_EQ(ctx[3], c.frames_without_like) << c.frames_since_like;
    }
}

TEST(ResponseContext, RingOfOnlySkipsAndTimeouts) {
    App app;
    set_ring(app, {{300, false}, {2200, false}, {900, false}});
    const ResponseContext ctx = response_context(app, kNow);
    EXPECT_EQ(ctx[0], 0.0f);
    EXPECT_EQ(ctx[1], 0.5f);
}

TEST(ResponseContext, LikeRateAndMeanLikedReactionTime) {
    App app;
    // Only the liked entries count towards the reaction time: (600 + 1000) / 2 / 2000.
    set_ring(app, {{600, true}, {9000, false}, {1000, true}});
    const ResponseContext ctx = response_context(app, kNow);
    EXPECT_FLOAT_EQ(ctx[0], 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(ctx[1], 0.4f);
}

TEST(ResponseContext, LikedReactionTimeIsClampedToOne) {
    App app;
    set_ring(app, {{5000, true}, {100, false}});
    const ResponseContext ctx = response_context(app, kNow);
    EXPECT_EQ(ctx[0], 0.5f);
    EXPECT_EQ(ctx[1], 1.0f);
}

TEST(ResponseContext, TimeSinceTheLatestLike) {
    struct Case {
        std::int64_t ago_ms;
        float since_like;
    };
    for (const Case& c : {Case{0, 0.0f}, Case{4000, 0.4f}, Case{2500, 0.25f},
                          Case{10000, 1.0f}, Case{15000, 1.0f},
                          Case{-3000, 0.0f}}) {  // the clock went back
        App app;
        app.session_stats.last_like_ms = kNow - c.ago_ms;
        EXPECT_FLOAT_EQ(response_context(app, kNow)[2], c.since_like) << c.ago_ms;
    }
}

TEST(ResponseContext, ExtremeLikeTimesDoNotOverflow) {
    App app;
    app.session_stats.last_like_ms = INT64_MIN;
    EXPECT_EQ(response_context(app, INT64_MAX)[2], 1.0f);
    app.session_stats.last_like_ms = INT64_MAX;
    EXPECT_EQ(response_context(app, INT64_MIN)[2], 0.0f);
}

}  // namespace
}  // namespace kova
