// The answers to the frame on screen: what a like, a skip and a timeout change.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/advance_frame.hpp"
#include "app/record_response.hpp"
#include "app/scripted_app.hpp"

namespace kova {
namespace {

using test::make_scripted_app;
using test::ScriptedApp;

constexpr std::int64_t kStart = 1'712'345'678'901;

// A fresh App showing its first frame, as start-up leaves it.
ScriptedApp started_app() {
    ScriptedApp s = make_scripted_app(kStart);
    advance_frame(s.app);
    return s;
}

TEST(RecordLike, ReactionTimeAndItsSums) {
    ScriptedApp s = started_app();
    App& app = s.app;
    const Latent liked = app.frame.current_latent;
    const FrameFeatures features = app.frame.current_features;
    const std::int64_t frame = app.frame.current_frame_id;
    s.advance_ms(1234);

    record_like(app);

    const SessionStats& st = app.session.session_stats;
    EXPECT_EQ(st.likes, 1u);
    EXPECT_EQ(st.rt_count, 1u);
    EXPECT_EQ(st.rt_sum, 1234.0);
    EXPECT_EQ(st.rt_sq_sum, 1522756.0);
    EXPECT_EQ(st.interval_count, 0u);  // the first like of a session has no gap
    EXPECT_EQ(st.interval_sum, 0.0);
    ASSERT_EQ(app.learning.recent_responses.size(), 1u);
    EXPECT_EQ(app.learning.recent_responses.back().rt_ms, 1234);
    EXPECT_TRUE(app.learning.recent_responses.back().liked);
    ASSERT_EQ(app.learning.liked_latents.size(), 1u);
    EXPECT_EQ(app.learning.liked_latents.back(), liked);
    EXPECT_EQ(st.liked_latent_stats.n, 1u);
    EXPECT_EQ(st.liked_latent_stats.mean, liked);
    EXPECT_EQ(st.liked_feature_stats.n, 1u);
    EXPECT_EQ(st.liked_feature_stats.mean, features);
    EXPECT_EQ(st.last_like_ms, s.now());
    EXPECT_EQ(st.last_activity_ms, s.now());
    EXPECT_EQ(st.cold_likes, 1u);
    EXPECT_EQ(app.learning.reward_model.n, 1u);
    // It ends with the next frame, which counts as one frame since the like.
    EXPECT_EQ(app.frame.current_frame_id, frame + 1);
    EXPECT_EQ(st.frames_since_like, 1u);
    EXPECT_EQ(app.frame.current_latent, app.learning.cold_pool[1]);
}

TEST(RecordLike, ClockThatWentBackGivesZeroReactionTime) {
    ScriptedApp s = started_app();
    s.advance_ms(-500);
    record_like(s.app);
    EXPECT_EQ(s.app.learning.recent_responses.back().rt_ms, 0);
    EXPECT_EQ(s.app.session.session_stats.rt_sum, 0.0);
    EXPECT_EQ(s.app.session.session_stats.rt_count, 1u);
}

TEST(RecordLike, GapsBetweenConsecutiveLikes) {
    ScriptedApp s = started_app();
    s.advance_ms(800);
    record_like(s.app);
    s.advance_ms(3000);
    record_like(s.app);
    const SessionStats& st = s.app.session.session_stats;
    EXPECT_EQ(st.interval_count, 1u);
    EXPECT_EQ(st.interval_sum, 3000.0);
    EXPECT_EQ(st.interval_sq_sum, 9000000.0);
    EXPECT_EQ(st.rt_sum, 3800.0);

    // A skip in between does not start a new gap.
    s.advance_ms(1000);
    record_response(s.app, EventKind::Skip);
    s.advance_ms(2000);
    record_like(s.app);
    EXPECT_EQ(st.interval_count, 2u);
    EXPECT_EQ(st.interval_sum, 6000.0);
    EXPECT_EQ(st.interval_sq_sum, 18000000.0);
}

TEST(Responses, LearnFromTheContextBeforeEachAnswer) {
    // The first update sets the input mean to its input, so the context entries show
    // what was learned: no responses, no like yet, one frame shown.
    ScriptedApp s = started_app();
    s.advance_ms(1500);
    const Latent liked = s.app.frame.current_latent;
    record_like(s.app);
    const RewardModel& m = s.app.learning.reward_model;
    for (std::size_t d = 0; d < kLatentDims; ++d) EXPECT_NEAR(m.feat_mean[d], liked[d], 1e-6f);
    EXPECT_NEAR(m.feat_mean[24], 0.0f, 1e-6f);
    EXPECT_NEAR(m.feat_mean[25], 0.5f, 1e-6f);
    EXPECT_NEAR(m.feat_mean[26], 1.0f, 1e-6f);
    EXPECT_NEAR(m.feat_mean[27], 0.05f, 1e-6f);
    EXPECT_GT(m.b, -1.0f);  // a positive example raises the bias

    // A second like 2 s later sees one liked answer of 1500 ms, a like 2 s ago and one
    // frame since it; the mean is now halfway between the two contexts.
    s.advance_ms(2000);
    record_like(s.app);
    EXPECT_NEAR(m.feat_mean[24], (0.0f + 1.0f) / 2, 1e-6f);
    EXPECT_NEAR(m.feat_mean[25], (0.5f + 0.75f) / 2, 1e-6f);
    EXPECT_NEAR(m.feat_mean[26], (1.0f + 0.2f) / 2, 1e-6f);
    EXPECT_NEAR(m.feat_mean[27], 0.05f, 1e-6f);

    // A skip 1 s later still sees two likes out of two answers, (1500 + 2000) / 2 ms.
    s.advance_ms(1000);
    record_response(s.app, EventKind::Skip);
    EXPECT_NEAR(m.feat_mean[24], (0.0f + 1.0f + 1.0f) / 3, 1e-6f);
    EXPECT_NEAR(m.feat_mean[25], (0.5f + 0.75f + 0.875f) / 3, 1e-6f);
    EXPECT_NEAR(m.feat_mean[26], (1.0f + 0.2f + 0.1f) / 3, 1e-6f);
    EXPECT_NEAR(m.feat_mean[27], 0.05f, 1e-6f);
}

TEST(RecordLike, KeepsTheNewestSixtyFourLikedLatents) {
    ScriptedApp s = started_app();
    std::vector<Latent> liked;
    for (int i = 0; i < 65; ++i) {
        s.advance_ms(700);
        liked.push_back(s.app.frame.current_latent);
        record_like(s.app);
        EXPECT_LE(s.app.learning.liked_latents.size(), 64u);
    }
    ASSERT_EQ(s.app.learning.liked_latents.size(), 64u);
    EXPECT_EQ(s.app.learning.liked_latents.front(), liked[1]);
    EXPECT_EQ(s.app.learning.liked_latents.back(), liked[64]);
    EXPECT_EQ(s.app.session.session_stats.likes, 65u);
    EXPECT_EQ(s.app.session.session_stats.cold_likes, 48u);  // the pool has 48 frames
    EXPECT_EQ(s.app.session.session_stats.liked_latent_stats.n, 65u);
}

TEST(Responses, RingKeepsTheNewestEighty) {
    ScriptedApp s = started_app();
    for (int i = 0; i < 81; ++i) {
        s.advance_ms(100 + i);
        if (i % 3 == 2) {
            record_like(s.app);
        } else {
            record_response(s.app, i % 3 == 0 ? EventKind::Skip : EventKind::Timeout);
        }
        EXPECT_LE(s.app.learning.recent_responses.size(), 80u);
    }
    ASSERT_EQ(s.app.learning.recent_responses.size(), 80u);
    EXPECT_EQ(s.app.learning.recent_responses.front().rt_ms, 101);  // the second answer
    EXPECT_FALSE(s.app.learning.recent_responses.front().liked);
    EXPECT_EQ(s.app.learning.recent_responses.back().rt_ms, 180);
    EXPECT_TRUE(s.app.learning.recent_responses.back().liked);
    EXPECT_EQ(s.app.learning.reward_model.n, 81u);
}

class SkipOrTimeout : public ::testing::TestWithParam<EventKind> {};

TEST_P(SkipOrTimeout, LearnsButLeavesTheLikeStatistics) {
    ScriptedApp s = started_app();
    App& app = s.app;
    const std::int64_t frame = app.frame.current_frame_id;
    s.advance_ms(2200);

    record_response(app, GetParam());

    EXPECT_EQ(app.learning.reward_model.n, 1u);
    EXPECT_FLOAT_EQ(app.learning.reward_model.base_rate, 0.147f);
    EXPECT_LT(app.learning.reward_model.b, -1.0f);
    EXPECT_NEAR(app.learning.reward_model.feat_mean[27], 0.05f, 1e-6f);  // context before the answer
    ASSERT_EQ(app.learning.recent_responses.size(), 1u);
    EXPECT_EQ(app.learning.recent_responses.back().rt_ms, 2200);
    EXPECT_FALSE(app.learning.recent_responses.back().liked);
    const SessionStats& st = app.session.session_stats;
    EXPECT_EQ(st.likes, 0u);
    EXPECT_EQ(st.rt_count, 0u);
    EXPECT_EQ(st.rt_sum, 0.0);
    EXPECT_EQ(st.rt_sq_sum, 0.0);
    EXPECT_EQ(st.liked_latent_stats.n, 0u);
    EXPECT_EQ(st.liked_feature_stats.n, 0u);
    EXPECT_FALSE(st.last_like_ms.has_value());
    EXPECT_EQ(st.cold_likes, 0u);
    EXPECT_TRUE(app.learning.liked_latents.empty());
    EXPECT_EQ(st.frames_since_like, 2u);  // keeps counting until the next like
    EXPECT_EQ(app.frame.current_frame_id, frame + 1);
    EXPECT_EQ(app.frame.current_latent, app.learning.cold_pool[1]);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SkipOrTimeout, ::testing::Values(EventKind::Skip, EventKind::Timeout));

TEST(Responses, ALikeOfAModelFrameIsNotAColdLike) {
    ScriptedApp s = started_app();
    for (int i = 0; i < 48; ++i) {
        s.advance_ms(300);
        record_response(s.app, EventKind::Skip);
    }
    ASSERT_FALSE(s.app.frame.from_cold_pool);
    s.advance_ms(300);
    record_like(s.app);
    EXPECT_EQ(s.app.session.session_stats.likes, 1u);
    EXPECT_EQ(s.app.session.session_stats.cold_likes, 0u);
    EXPECT_EQ(s.app.session.session_stats.cold_frames, 48u);
}

// Runs a scripted viewer through the cold pool and on into both model-driven modes,
// recording every latent shown.
std::vector<Latent> scripted_run(std::int64_t start, RewardModel* final_model) {
    ScriptedApp s = make_scripted_app(start);
    App& app = s.app;
    advance_frame(app);
    std::vector<Latent> shown{app.frame.current_latent};
    for (int i = 0; i < 90; ++i) {
        if (i == 70) app.learning.mode = Mode::IdentityProbe;
        s.advance_ms(250 + (i * 37) % 1900);
        if (i % 4 == 0 || i % 7 == 0) {
            record_like(app);
        } else if (i % 5 == 0) {
            record_response(app, EventKind::Timeout);
        } else {
            record_response(app, EventKind::Skip);
        }
        shown.push_back(app.frame.current_latent);
    }
    *final_model = app.learning.reward_model;
    return shown;
}

TEST(Determinism, SameStartAndAnswersChooseTheSameLatents) {
    RewardModel first_model;
    RewardModel second_model;
    const std::vector<Latent> first = scripted_run(kStart, &first_model);
    const std::vector<Latent> second = scripted_run(kStart, &second_model);
    ASSERT_EQ(first.size(), 91u);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first_model, second_model);
    EXPECT_EQ(first_model.n, 90u);

    // The same script from another start time gives another run.
    RewardModel other_model;
    const std::vector<Latent> other = scripted_run(kStart + 1, &other_model);
    EXPECT_NE(first, other);
}

}  // namespace
}  // namespace kova
