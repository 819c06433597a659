/*
 * Checks the four numbers that response_context derives from a session's past reactions: the like
 * rate, the mean reaction time of liked entries, the time since the last like and the run of
 * frames without one. Each test fills a History, passes it through context_of with a chosen time
 * and reads the result by its context_at index. The current time is an argument, so the results do
 * not depend on a real clock.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "reward/selection.hpp"

namespace kova {
namespace {

constexpr std::int64_t kNow = 1'700'000'000'000;

// What the response context reads of a session.
struct History {
    std::deque<ResponseRecord> recent;
    std::optional<std::int64_t> last_like_ms;
    std::uint32_t frames_since_like = 0;
};

ResponseContext context_of(const History& history, std::int64_t now) {
    return response_context(history.recent, history.last_like_ms, history.frames_since_like, now);
}

void set_ring(History& history, const std::vector<ResponseRecord>& records) {
    history.recent.assign(records.begin(), records.end());
}

// With no history, three values are fixed defaults, and the time since a like reads 1, as for a
// like long ago. The frame count is divided by 20 and capped: 7 frames give 0.35, while 41 and the
// largest 32-bit count both give 1.
TEST(ResponseContext, NoResponsesYet) {
    struct Case {
        std::uint32_t frames_since_like;
        float frames_without_like;
    };
    for (const Case& c : {Case{0, 0.0f}, Case{1, 0.05f}, Case{7, 0.35f}, Case{20, 1.0f},
                          Case{41, 1.0f}, Case{4294967295u, 1.0f}}) {
        History history;
        history.frames_since_like = c.frames_since_like;
        const ResponseContext ctx = context_of(history, kNow);
        EXPECT_EQ(ctx[context_at::kLikeRate], 0.0f);
        EXPECT_EQ(ctx[context_at::kLikedRt], 0.5f);
        EXPECT_EQ(ctx[context_at::kSinceLike], 1.0f);
        EXPECT_FLOAT_EQ(ctx[context_at::kFramesWithoutLike], c.frames_without_like) << c.frames_since_like;
    }
}

// The ring has entries but no like, so there is no liked time to average; the result stays at the
// 0.5 default instead of dividing by zero.
TEST(ResponseContext, RingOfOnlySkipsAndTimeouts) {
    History history;
    set_ring(history, {{300, false}, {2200, false}, {900, false}});
    const ResponseContext ctx = context_of(history, kNow);
    EXPECT_EQ(ctx[context_at::kLikeRate], 0.0f);
    EXPECT_EQ(ctx[context_at::kLikedRt], 0.5f);
}

TEST(ResponseContext, LikeRateAndMeanLikedReactionTime) {
    History history;
    // Only the liked entries count towards the reaction time: (600 + 1000) / 2 / 2000.
    set_ring(history, {{600, true}, {9000, false}, {1000, true}});
    const ResponseContext ctx = context_of(history, kNow);
    EXPECT_FLOAT_EQ(ctx[context_at::kLikeRate], 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(ctx[context_at::kLikedRt], 0.4f);
}

// The single like gives 5000 / 2000 = 2.5, cut to 1. The skip halves the like rate but leaves the
// reaction time alone.
TEST(ResponseContext, LikedReactionTimeIsClampedToOne) {
    History history;
    set_ring(history, {{5000, true}, {100, false}});
    const ResponseContext ctx = context_of(history, kNow);
    EXPECT_EQ(ctx[context_at::kLikeRate], 0.5f);
    EXPECT_EQ(ctx[context_at::kLikedRt], 1.0f);
}

TEST(ResponseContext, TimeSinceTheLatestLike) {
    struct Case {
        std::int64_t ago_ms;
        float since_like;
    };
    // The age is divided by 10000 ms and held between 0 and 1, so a like 3000 ms in the future
    // gives 0, not -0.3.
    for (const Case& c : {Case{0, 0.0f}, Case{4000, 0.4f}, Case{2500, 0.25f},
                          Case{10000, 1.0f}, Case{15000, 1.0f},
                          Case{-3000, 0.0f}}) {  // the clock went back
        History history;
        history.last_like_ms = kNow - c.ago_ms;
        EXPECT_FLOAT_EQ(context_of(history, kNow)[context_at::kSinceLike], c.since_like) << c.ago_ms;
    }
}

// Subtracting these times directly would overflow a signed 64-bit integer, which is undefined
// behaviour in C++.
TEST(ResponseContext, ExtremeLikeTimesDoNotOverflow) {
    History history;
    history.last_like_ms = INT64_MIN;
    EXPECT_EQ(context_of(history, INT64_MAX)[context_at::kSinceLike], 1.0f);
    history.last_like_ms = INT64_MAX;
    EXPECT_EQ(context_of(history, INT64_MIN)[context_at::kSinceLike], 0.0f);
}

}  // namespace
}  // namespace kova
