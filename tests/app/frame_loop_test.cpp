// The per-update decisions: Space likes, the time limit, and the picture refresh.
#include <gtest/gtest.h>

#include <chrono>

#include "app/frame_loop.hpp"
#include "app/storage.hpp"
#include "app/start_up.hpp"
#include "support/scripted_clock.hpp"
#include "support/temp_folder.hpp"

namespace kova {
namespace {

using namespace std::chrono_literals;

struct FrameLoopTest : ::testing::Test {
    test::TempHome home;
    test::ScriptedClock clock;
    App app = start_up(clock.clock());

    // One update 16 ms after the previous one.
    void update(FrameInput input = {}) {
        clock.advance(16ms);
        update_before_panels(app, input);
    }
    std::size_t answers() const { return app.learning.recent_responses.size(); }
};

TEST(SceneLimit, ConvertsSecondsToTheNearestNanosecond) {
    EXPECT_EQ(scene_limit(2.2f), 2s + 200000048ns);
    EXPECT_EQ(scene_limit(1.0f), 1s);
    EXPECT_EQ(scene_limit(6.0f), 6s);
    EXPECT_EQ(scene_limit(1.5f), 1500ms);
}

TEST(ElapsedSeconds, AddsWholeSecondsAndNanoseconds) {
    const Instant origin{};
    EXPECT_EQ(elapsed_seconds(origin, origin), 0.0f);
    EXPECT_EQ(elapsed_seconds(origin, origin + 1500ms), 1.5f);
    EXPECT_EQ(elapsed_seconds(origin, origin + 3s + 250ms), 3.25f);
    EXPECT_EQ(elapsed_seconds(origin + 1s, origin), 0.0f);  // never negative
}

TEST_F(FrameLoopTest, HeldSpaceLikesOncePerUpdateThatCarriesAPress) {
    for (int i = 0; i < 3; ++i) {
        const std::int64_t frame = app.frame.current_frame_id;
        update({.space_presses = 1});
        EXPECT_EQ(app.session.session_stats.likes, static_cast<std::uint32_t>(i + 1));
        EXPECT_EQ(app.frame.current_frame_id, frame + 1);  // each like lands on a new frame
    }
    update({});  // no auto-repeat arrived in this update
    EXPECT_EQ(app.session.session_stats.likes, 3u);
}

TEST_F(FrameLoopTest, SeveralPressesInOneUpdateGiveOneLike) {
    update({.space_presses = 5});
    EXPECT_EQ(app.session.session_stats.likes, 1u);
    EXPECT_EQ(answers(), 1u);
}

TEST_F(FrameLoopTest, SpaceWhileTypingDoesNotLike) {
    update({.space_presses = 2, .text_focus = true});
    EXPECT_EQ(app.session.session_stats.likes, 0u);
    EXPECT_EQ(answers(), 0u);
}

TEST_F(FrameLoopTest, UnansweredFrameTimesOutAfterTheLimitPlusAtMostOneUpdate) {
    const Instant shown = app.frame.shown_instant;
    const std::int64_t frame = app.frame.current_frame_id;
    while (answers() == 0) {
        update();
        ASSERT_LT(*clock.mono - shown, 3s);
    }
    const auto waited = *clock.mono - shown;
    EXPECT_GE(waited, scene_limit(2.2f));
    EXPECT_LT(waited, scene_limit(2.2f) + 16ms);
    EXPECT_FALSE(app.learning.recent_responses.back().liked);
    EXPECT_EQ(app.frame.current_frame_id, frame + 1);
    EXPECT_EQ(app.session.session_stats.likes, 0u);
}

// The limit is reached at exactly its length: a frame a millisecond younger is left on
// screen, a frame exactly as old times out.
TEST(FrameLoopTimeLimit, AFrameTimesOutAtExactlyTheLimit) {
    for (const float seconds : {1.5f, 2.2f}) {
        test::TempHome home;
        test::ScriptedClock clock;
        App app = start_up(clock.clock());
        app.panel.scene_seconds = seconds;
        const std::int64_t frame = app.frame.current_frame_id;
        const auto limit = scene_limit(seconds);

        clock.advance_ns(limit - 1ms);
        update_before_panels(app, {});
        EXPECT_TRUE(app.learning.recent_responses.empty()) << seconds;
        EXPECT_EQ(app.frame.current_frame_id, frame) << seconds;

        clock.advance_ns(1ms);
        ASSERT_EQ(*clock.mono - app.frame.shown_instant, limit);
        update_before_panels(app, {});
        ASSERT_EQ(app.learning.recent_responses.size(), 1u) << seconds;
        EXPECT_FALSE(app.learning.recent_responses.back().liked);
        EXPECT_EQ(app.frame.current_frame_id, frame + 1) << seconds;
    }
}

TEST_F(FrameLoopTest, LoweringTheLimitBelowTheFrameAgeTimesOutAtTheNextUpdate) {
    clock.advance(1500ms - 16ms);
    update();
    ASSERT_EQ(answers(), 0u);
    app.panel.scene_seconds = 1.0f;
    update();
    EXPECT_EQ(answers(), 1u);
}

TEST_F(FrameLoopTest, LikeAndDeadlineInTheSameUpdateRecordTheLike) {
    clock.advance(2300ms);
    update({.space_presses = 1});
    ASSERT_EQ(answers(), 1u);
    EXPECT_TRUE(app.learning.recent_responses.back().liked);
    EXPECT_EQ(app.session.session_stats.likes, 1u);
}

// The write-ahead log is copied into the database only in an update that took no
// answer, once it holds kCheckpointFrames frames.
TEST_F(FrameLoopTest, OnlyAnUpdateWithoutAnAnswerCopiesAFullLog) {
    ASSERT_TRUE(storage_of(app).store());
    int& frames = *storage_of(app).store()->wal_frames;
    frames = kCheckpointFrames - 1;
    update();
    EXPECT_EQ(frames, kCheckpointFrames - 1);  // short enough

    frames = kCheckpointFrames;
    update({.space_presses = 1});
    ASSERT_EQ(answers(), 1u);
    EXPECT_EQ(frames, kCheckpointFrames);
    clock.advance(3s);
    update();
    ASSERT_EQ(answers(), 2u);  // a timeout
    EXPECT_EQ(frames, kCheckpointFrames);

    update();
    EXPECT_EQ(frames, 0);
}

TEST_F(FrameLoopTest, RefreshUploadsTheRenderedPixelsAsOpaqueRgba) {
    update();
    ASSERT_EQ(app.frame.picture_rgba.size(), 100u * 100u * 4u);
    for (std::size_t p : {std::size_t{0}, std::size_t{4321}, std::size_t{9999}}) {
        EXPECT_EQ(app.frame.picture_rgba[p * 4 + 0], app.frame.pixel_field.pixels[p * 3 + 0]);
        EXPECT_EQ(app.frame.picture_rgba[p * 4 + 1], app.frame.pixel_field.pixels[p * 3 + 1]);
        EXPECT_EQ(app.frame.picture_rgba[p * 4 + 2], app.frame.pixel_field.pixels[p * 3 + 2]);
        EXPECT_EQ(app.frame.picture_rgba[p * 4 + 3], 255);
    }
    EXPECT_EQ(app.frame.current_features, measure_features(app.frame.pixel_field.pixels));
}

TEST_F(FrameLoopTest, SameTimeGivesIdenticalPictures) {
    refresh_picture(app);
    const auto first = app.frame.picture_rgba;
    refresh_picture(app);
    EXPECT_EQ(app.frame.picture_rgba, first);
}

// Two runs with the same start time and the same answers at the same moments choose
// the same pictures.
TEST(FrameLoopDeterminism, SameStartAndAnswersChooseSameLatents) {
    auto run = [] {
        test::TempHome home;
        test::ScriptedClock clock;
        App app = start_up(clock.clock());
        std::vector<Latent> shown{app.frame.current_latent};
        // Likes every third update for 240 updates, then 160 updates without input
        // (one timeout), twice over.
        for (int step = 0; step < 800; ++step) {
            clock.advance(16ms);
            const bool liking = step % 400 < 240 && step % 3 == 0;
            FrameInput input{.space_presses = liking ? 1 : 0};
            update_before_panels(app, input);
            if (shown.back() != app.frame.current_latent) shown.push_back(app.frame.current_latent);
        }
        return shown;
    };
    const auto a = run();
    const auto b = run();
    ASSERT_GT(a.size(), 48u);  // past the cold pool, into model-driven choices
    EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace kova
