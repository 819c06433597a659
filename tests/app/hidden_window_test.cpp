// The frame on screen while the window is iconified, on a scripted clock: it keeps its
// age, so it is neither timed out nor replaced, and its answer's reaction time counts
// only the time it was shown.
#include "app/hidden_window.hpp"

#include <gtest/gtest.h>

#include "app/frame_loop.hpp"
#include "app/start_up.hpp"
#include "app/record_response.hpp"
#include "reward/selection.hpp"
#include "support/scripted_clock.hpp"
#include "support/temp_folder.hpp"

namespace kova::test {
namespace {

using std::chrono::milliseconds;

struct HiddenWindowTest : testing::Test {
    TempHome home;
    ScriptedClock time;
    App app = start_up(time.clock());

    void update() { update_before_panels(app, FrameInput{}); }
};

TEST_F(HiddenWindowTest, TheFrameResumesWithTheAgeItHadWhenHidden) {
    time.advance(milliseconds(1000));
    update();
    const HiddenSince since = note_hidden(app);
    time.advance(milliseconds(60000));  // no update runs while hidden
    resume_after_hidden(app, since);

    update();
    EXPECT_EQ(app.frame.current_frame_id, 1) << "the frame was replaced";
    EXPECT_EQ(app.learning.reward_model.n, 0u) << "an answer was recorded for a hidden frame";
    EXPECT_FLOAT_EQ(elapsed_seconds(app.frame.shown_instant, app.now_instant()), 1.0f);

    // The rest of its 2.2 s runs once it is back on screen.
    time.advance(milliseconds(1100));
    update();
    EXPECT_EQ(app.frame.current_frame_id, 1);
    time.advance(milliseconds(101));
    update();
    EXPECT_EQ(app.frame.current_frame_id, 2);
    EXPECT_EQ(app.learning.reward_model.n, 1u);
}

TEST_F(HiddenWindowTest, AnAnswerAfterwardsCountsOnlyTheTimeShown) {
    time.advance(milliseconds(400));
    const HiddenSince since = note_hidden(app);
    time.advance(milliseconds(3600000));
    resume_after_hidden(app, since);
    time.advance(milliseconds(300));
    record_like(app);
    ASSERT_EQ(app.learning.recent_responses.size(), 1u);
    EXPECT_EQ(app.learning.recent_responses.back().rt_ms, 700);
}

TEST_F(HiddenWindowTest, AClockThatWentBackMovesNothing) {
    const Instant shown = app.frame.shown_instant;
    const std::int64_t shown_ms = app.frame.shown_at_ms;
    HiddenSince since = note_hidden(app);
    since.instant += std::chrono::seconds(5);
    since.wall_ms += 5000;
    resume_after_hidden(app, since);
    EXPECT_EQ(app.frame.shown_instant, shown);
    EXPECT_EQ(app.frame.shown_at_ms, shown_ms);
}

}  // namespace
}  // namespace kova::test
