// The response buttons, the scene-seconds slider and the mode selector.
#include <gtest/gtest.h>

#include "ui_fixture.hpp"

namespace kova::test {
namespace {

using SessionControlsTest = PanelTest;

TEST_F(SessionControlsTest, LikeAndSkipAnswerTheFrameOnScreen) {
    // Response time follows the scripted clock; the updates the click itself takes add nothing, so
    // 700 can be compared exactly.
    time.advance(std::chrono::milliseconds(700));
    ASSERT_TRUE(click_left("Like"));
    EXPECT_EQ(app.session.session_stats.likes, 1u);
    EXPECT_EQ(app.session.session_stats.rt_sum, 700.0);
    EXPECT_EQ(app.frame.current_frame_id, 2);

    // Timing restarts with the frame that Like brought up: the Skip is logged with 400 ms, not
    // 1100.
    time.advance(std::chrono::milliseconds(400));
    ASSERT_TRUE(click_left("Skip"));
    EXPECT_EQ(app.session.session_stats.likes, 1u);
    // The model learns from both answers, so it counts 2 while the likes stay at 1.
    EXPECT_EQ(app.learning.reward_model.n, 2u);
    EXPECT_EQ(app.frame.current_frame_id, 3);
    ASSERT_EQ(app.learning.recent_responses.size(), 2u);
    EXPECT_FALSE(app.learning.recent_responses.back().liked);
    EXPECT_EQ(app.learning.recent_responses.back().rt_ms, 400);
}

TEST_F(SessionControlsTest, SliderCannotLeaveOneToSix) {
    const std::optional<ImRect> slider = ui.rect_of(app, kLeftPanelWindow, "scene seconds");
    ASSERT_TRUE(slider);
    // Drag the handle far past each end of the track.
    for (const float far_x : {slider->Max.x + 500.0f, slider->Min.x - 500.0f}) {
        const ImVec2 grab = slider->GetCenter();
        // The pointer rests on the slider for one update before the button goes down, so that the
        // press finds it already hovered.
        ui.frame(app, UiInput::pointer(grab));
        ui.frame(app, UiInput::pointer(grab, true));
        // ImGui keeps a held slider active when the pointer leaves it, so the value follows and
        // stops at the end: 500 px past the right edge gives 6, past the left edge 1.
        ui.frame(app, UiInput::pointer(ImVec2(far_x, grab.y), true));
        // Releasing out there ends the drag, so the next round starts with a fresh grab at the
        // centre.
        ui.frame(app, UiInput::pointer(ImVec2(far_x, grab.y)));
        EXPECT_EQ(app.panel.scene_seconds, far_x > grab.x ? 6.0f : 1.0f);
    }
    // A click in the middle of the track lands in between.
    ui.click(app, slider->GetCenter());
    EXPECT_GT(app.panel.scene_seconds, 1.0f);
    EXPECT_LT(app.panel.scene_seconds, 6.0f);
}

TEST_F(SessionControlsTest, ModeSwitchLogsTheStoredNameAndReportsIt) {
    ASSERT_TRUE(click_left("Enable Local Learning"));
    ASSERT_TRUE(click(kTopBarWindow, "Identity Probe"));
    EXPECT_EQ(app.learning.mode, Mode::IdentityProbe);
    EXPECT_EQ(app.status_message, "Mode: identity-probe");
    settle_writes(app);
    // Comparing the whole result also proves there is exactly one row. A mode switch answers no
    // frame, so its response time is 0, but it names the frame on screen.
    EXPECT_EQ(query(db_path(), "SELECT kind, rt_ms, frame_id FROM events"),
              (std::vector<std::vector<std::string>>{{"identity-probe", "0", "1"}}));
    // The session and the frame on screen stay as they were.
    EXPECT_EQ(app.frame.current_frame_id, 1);
    EXPECT_EQ(app.session.session_stats.frames_shown, 1u);
}

TEST_F(SessionControlsTest, ClickingTheSelectedModeDoesNothing) {
    ASSERT_TRUE(click_left("Enable Local Learning"));
    // A marker text: any report from the click would overwrite it.
    app.status_message = "unchanged";
    // Cold Start is the mode the app starts in, so this click selects what is already selected.
    ASSERT_TRUE(click(kTopBarWindow, "Cold Start"));
    EXPECT_EQ(app.learning.mode, Mode::ColdStart);
    EXPECT_EQ(app.status_message, "unchanged");
    EXPECT_EQ(count("events"), 0);
}

TEST_F(SessionControlsTest, ModeSwitchWithoutConsentWritesNothing) {
    ASSERT_TRUE(click(kTopBarWindow, "Entertainment"));
    EXPECT_EQ(app.learning.mode, Mode::Entertainment);
    EXPECT_EQ(app.status_message, "Mode: entertainment");
    // The switch itself needs no consent; only its row in the log does.
    EXPECT_EQ(count("events"), 0);
}

TEST_F(SessionControlsTest, HoveringAModeShowsATooltip) {
    // ImGui 1.86 shows every tooltip in the window "##Tooltip_00".
    auto tooltip_shown = [&] {
        // ImGui keeps a window's record after the window closes, so finding it is not enough;
        // Active tells whether it was drawn in the latest update.
        const ImGuiWindow* tip = ui.window("##Tooltip_00");
        return tip != nullptr && tip->Active;
    };
    const std::optional<ImRect> label = ui.rect_of(app, kTopBarWindow, "Identity Probe");
    ASSERT_TRUE(label);
    ui.frame(app, UiInput::pointer(label->GetCenter()));
    EXPECT_TRUE(tooltip_shown());
    // An update without the pointer on the label is enough to take the tooltip away.
    ui.frame(app);
    EXPECT_FALSE(tooltip_shown());
    EXPECT_EQ(app.learning.mode, Mode::ColdStart);  // hovering selects nothing
}

}  // namespace
}  // namespace kova::test
