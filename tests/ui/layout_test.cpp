// Where the five panels, the figure rows and the picture go, and what the picture does
// with a click.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "app/record_response.hpp"
#include "app/start_up.hpp"
#include "reward/selection.hpp"
#include "ui/widgets.hpp"
#include "ui_fixture.hpp"

namespace kova::test {
namespace {

// Drives the app's panels through headless ImGui frames, then reads the outcome back from ImGui's
// window, item and draw-list state and from the app's own counters. The layout tests let the
// panels settle, then work out each expected box from the measured bar heights and the scaled
// panel widths. The picture tests share the fixture's `ui`, `app` and `time` and feed pointer
// states one frame at a time, because a click is a press in one frame and a release in a later
// one. Time between clicks is set through ImGui's `DeltaTime`.
struct Box {
    float x, y, w, h;
};

Box box_of(const ImGuiWindow* w) { return {w->Pos.x, w->Pos.y, w->Size.x, w->Size.y}; }

// Uses EXPECT rather than ASSERT, so one failure still reports the other sides, each tagged with
// the panel's name.
void expect_box(const Box& got, const Box& want, const char* panel) {
    EXPECT_FLOAT_EQ(got.x, want.x) << panel;
    EXPECT_FLOAT_EQ(got.y, want.y) << panel;
    EXPECT_FLOAT_EQ(got.w, want.w) << panel;
    EXPECT_FLOAT_EQ(got.h, want.h) << panel;
}

// The bar is at least 20 points high and holds its content without clipping it.
void expect_fitted_bar(const ImGuiWindow* w, float min_height, const char* panel) {
    // ImGui keeps the furthest extent of a window's content in screen coordinates, so it is
    // compared with the window's position plus its size.
    const float content_bottom = w->DC.CursorMaxPos.y;
    EXPECT_GE(w->Size.y, min_height) << panel;
    EXPECT_LE(content_bottom, w->Pos.y + w->Size.y) << panel;
    EXPECT_GT(content_bottom, w->Pos.y + 10.0f) << panel;  // it has content
    // A bar held at the minimum height may have any amount of room below its content, so the slack
    // is checked only once the bar has grown past it.
    if (w->Size.y > min_height) {
        // Fitted: no more than the margins below the content.
        EXPECT_LE(w->Pos.y + w->Size.y - content_bottom, w->WindowPadding.y + 1.0f) << panel;
    }
}

// Sizes are in pixels and `scale` is pixels per point: 2200 x 1440 at scale 2 has the same 1100 x
// 720 points as the first case.
struct LayoutCase {
    float width, height, scale;
};

TEST(PanelLayout, PanelsTileTheWindowAndThePictureStaysSquareAndCentred) {
    TempHome home;
    ScriptedClock time;
    App app = start_up(time.clock());
    // The first start, the smallest window, one too small for the picture, and the
    // first start on a display with two pixels per point.
    for (const LayoutCase c : {LayoutCase{1100, 720, 1}, LayoutCase{900, 600, 1}, LayoutCase{700, 500, 1},
                               LayoutCase{2200, 1440, 2}}) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " at scale " << c.scale);
        HeadlessUi ui(ImVec2(c.width, c.height), {}, c.scale);
        // ImGui learns a window's content size by drawing it, so heights that follow the content
        // need more than one frame to settle.
        for (int i = 0; i < 3; ++i) ui.frame(app);
        const float W = c.width, H = c.height, s = c.scale;
        const float left = kLeftPanelWidth * s, right = kRightPanelWidth * s;

        const ImGuiWindow* top = ui.window(kTopBarWindow);
        const ImGuiWindow* bottom = ui.window(kBottomBarWindow);
        ASSERT_TRUE(top && bottom);
        // The bar heights are measured, not predicted. Every other box is derived from them, so
        // the panels must meet without gaps: the side panels run from the top bar to the window's
        // bottom edge, and the bottom bar only spans the space between them.
        const float th = top->Size.y, bh = bottom->Size.y;
        expect_box(box_of(top), {0, 0, W, th}, "top bar");
        expect_fitted_bar(top, kMinBarHeight * s, "top bar");
        expect_box(box_of(ui.window(kLeftPanelWindow)), {0, th, left, H - th}, "left panel");
        expect_box(box_of(ui.window(kRightPanelWindow)), {W - right, th, right, H - th}, "right panel");
        expect_box(box_of(bottom), {left, H - bh, W - left - right, bh}, "bottom bar");
        expect_fitted_bar(bottom, kMinBarHeight * s, "bottom bar");
        const ImGuiWindow* central = ui.window(kCentralPanelWindow);
        expect_box(box_of(central), {left, th, W - left - right, H - th - bh}, "central panel");

        const std::optional<ImRect> picture = ui.rect_of(app, kCentralPanelWindow, "##picture");
        ASSERT_TRUE(picture);
        const float margin = kCentralMargin * s;
        const float inner_w = central->Size.x - 2 * margin;
        const float inner_h = central->Size.y - 2 * margin;
        // The smaller inner side decides, less 18 points: an inner area of 600 x 500 at scale 1
        // gives 482. The minimum side wins over that, even where the panel has too little room for
        // it.
        const float side = std::max(std::min(inner_w, inner_h) - 18.0f * s, kMinPictureSide * s);
        EXPECT_FLOAT_EQ(picture->GetWidth(), side);
        EXPECT_FLOAT_EQ(picture->GetHeight(), side);
        EXPECT_NEAR(picture->GetCenter().x, central->Pos.x + central->Size.x / 2, 1.0f);
        // Only the horizontal position is centred; vertically the picture starts at the top
        // margin.
        EXPECT_FLOAT_EQ(picture->Min.y, central->Pos.y + margin);
        if (W >= 900 * s && H >= 600 * s) {
            EXPECT_GE(side, kMinPictureSide * s);
        }
    }
}

TEST(PanelLayout, PanelsAreLaidOutInUpdateOrder) {
    TempHome home;
    ScriptedClock time;
    App app = start_up(time.clock());
    HeadlessUi ui;
    ui.frame(app);
    // Starting below zero lets the first window pass even if its order number is 0.
    int previous = -1;
    for (const char* name : {kTopBarWindow, kLeftPanelWindow, kRightPanelWindow, kBottomBarWindow, kCentralPanelWindow}) {
        const ImGuiWindow* w = ui.window(name);
        ASSERT_NE(w, nullptr) << name;
        EXPECT_GT(w->BeginOrderWithinContext, previous) << name;
        previous = w->BeginOrderWithinContext;
    }
}

TEST(StatRow, LabelCellAndBarHaveFixedSizesWhateverTheLabel) {
    for (const float scale : {1.0f, 2.0f}) {
        HeadlessUi ui(ImVec2(1100, 720), {}, scale);
        // The empty, overlong and format-like labels must all give the same geometry. The last one
        // would also misbehave if it were used as a printf format, as it has no arguments to
        // match.
        for (const char* label : {"", "frames", "a display name far too long for its 92-point cell", "%s%s%n%s ##id"}) {
            ImGui::NewFrame();
            ImGui::SetNextWindowPos(ImVec2(10, 10));
            ImGui::Begin("stat row probe", nullptr, ImGuiWindowFlags_NoTitleBar);
            const ImVec2 start = ImGui::GetCursorScreenPos();
            // A fraction of 2 is beyond a full bar and must not widen it.
            stat_row(label, 2.0f, "12%");
            // These calls describe the last item submitted, so they have to follow `stat_row`
            // directly, and they rely on the bar being the last thing it submits.
            const ImVec2 bar_min = ImGui::GetItemRectMin();
            const ImVec2 bar_max = ImGui::GetItemRectMax();
            const ImVec2 next = ImGui::GetCursorScreenPos();
            ImGui::End();
            ImGui::Render();
            // The label cell is scaled here, while the spacing is taken from the style as it
            // stands.
            EXPECT_FLOAT_EQ(bar_min.x, start.x + kStatLabelWidth * scale + ImGui::GetStyle().ItemSpacing.x) << label;
            EXPECT_FLOAT_EQ(bar_min.y, start.y) << label;
            EXPECT_FLOAT_EQ(bar_max.x - bar_min.x, kStatBarWidth * scale) << label;
            EXPECT_FLOAT_EQ(bar_max.y - bar_min.y, kStatRowHeight * scale) << label;
            EXPECT_FLOAT_EQ(next.y, start.y + kStatRowHeight * scale + ImGui::GetStyle().ItemSpacing.y) << label;
        }
    }
}

// Draw commands of the central panel that sample the given texture.
int commands_with_texture(HeadlessUi& ui, ImTextureID texture) {
    int n = 0;
    // Each match adds 1. ImGui can merge neighbouring draws with the same texture, so this counts
    // commands, not images.
    for (const ImDrawCmd& cmd : ui.window(kCentralPanelWindow)->DrawList->CmdBuffer) n += cmd.TextureId == texture;
    return n;
}

using PictureTest = PanelTest;

TEST_F(PictureTest, TextureIsDrawnOnlyOnceItExists) {
    const auto texture = (ImTextureID)(std::intptr_t)7;
    ui.frame(app);
    EXPECT_EQ(commands_with_texture(ui, texture), 0);
    app.frame.picture_texture = 7;
    ui.frame(app);
    EXPECT_EQ(commands_with_texture(ui, texture), 1);
}

TEST_F(PictureTest, AClickInsideThePictureIsOneLike) {
    time.advance(std::chrono::milliseconds(1234));
    ASSERT_TRUE(click(kCentralPanelWindow, "##picture"));
    EXPECT_EQ(app.session.session_stats.likes, 1u);
    // The scripted clock moves only when told to, so the reaction time can be compared exactly.
    EXPECT_EQ(app.session.session_stats.rt_sum, 1234.0);
    EXPECT_EQ(app.learning.reward_model.n, 1u);
    EXPECT_EQ(app.frame.current_frame_id, 2);
}

TEST_F(PictureTest, AClickOnTheMatOrADragIsNoLike) {
    app.frame.picture_texture = 7;
    const std::optional<ImRect> r = ui.rect_of(app, kCentralPanelWindow, "##picture");
    ASSERT_TRUE(r);
    ui.click(app, ImVec2(r->Min.x - 3, r->Min.y + 40));  // on the mat left of the picture
    const ImVec2 c = r->GetCenter();
    // The pointer arrives unpressed, presses at the centre, travels 30 pixels while held and is
    // released there; the travel is what sets this apart from a click.
    ui.frame(app, UiInput::pointer(c));
    ui.frame(app, UiInput::pointer(c, true));
    ui.frame(app, UiInput::pointer(ImVec2(c.x + 30, c.y), true));
    ui.frame(app, UiInput::pointer(ImVec2(c.x + 30, c.y)));
    EXPECT_EQ(app.session.session_stats.likes, 0u);
    EXPECT_EQ(app.learning.reward_model.n, 0u);
    // The same picture still takes an ordinary click.
    ui.click(app, c);
    EXPECT_EQ(app.session.session_stats.likes, 1u);
}

// Clicks on the picture and on Like in quick succession: a double click on the picture
// is one like, whatever the drift; past the desktop's double-click time, or on the Like
// button, every click is one.
TEST_F(PictureTest, ADoubleClickOnThePictureIsOneLike) {
    struct Case {
        const char* what;
        const char* label;  // where the clicks go
        // Both are in seconds; `gap` runs from one press to the next.
        float double_click, gap;
        int clicks;
        ImVec2 drift;  // between two presses
        unsigned likes;
    };
    // In the triple click the third press comes only 0.1 s after the second and still counts, so a
    // click that completes a pair does not begin another.
    const std::vector<Case> cases = {
        {"a quick double click", "##picture", 0.4f, 0.08f, 2, {}, 1},
        {"a slow double click", "##picture", 0.4f, 0.35f, 2, {}, 1},
        {"a double click drifting 30 px", "##picture", 0.4f, 0.2f, 2, {30, -20}, 1},
        {"two clicks past the double-click time", "##picture", 0.4f, 0.45f, 2, {}, 2},
        {"a triple click: a double click and a click", "##picture", 0.4f, 0.1f, 3, {}, 2},
        {"four quick clicks: two double clicks", "##picture", 0.4f, 0.1f, 4, {}, 2},
        {"a 700 ms double click on a 900 ms desktop", "##picture", 0.9f, 0.7f, 2, {}, 1},
        {"a quick double click on Like", "Like", 0.4f, 0.08f, 2, {}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui.controls.double_click_seconds = c.double_click;
        // One second is longer than the longest double-click time used, 0.9 s, so a case's first
        // click cannot pair with the previous case's last.
        ui.idle(app, 1.0f);
        const char* window = std::string_view(c.label) == "Like" ? kLeftPanelWindow : kCentralPanelWindow;
        const std::optional<ImRect> r = ui.rect_of(app, window, c.label);
        ASSERT_TRUE(r);
        // The app is shared by all cases, so each one checks the increase and not the total.
        const unsigned likes = app.session.session_stats.likes;
        const float step = ui.io().DeltaTime;
        ImVec2 at = r->GetCenter();
        ui.frame(app, UiInput::pointer(at));
        for (int k = 0; k < c.clicks; ++k) {
            if (k > 0) {
                at = ImVec2(at.x + c.drift.x, at.y + c.drift.y);
                // The release frame and the next press frame each take one step, so this frame
                // covers the rest of the gap: with a step of 0.02, a gap of 0.45 leaves 0.41. A
                // gap must therefore be longer than two steps.
                ui.io().DeltaTime = c.gap - 2.0f * step;
                ui.frame(app, UiInput::pointer(at));
                ui.io().DeltaTime = step;
            }
            ui.frame(app, UiInput::pointer(at, true));
            ui.frame(app, UiInput::pointer(at));
        }
        EXPECT_EQ(app.session.session_stats.likes, likes + c.likes);
    }
    // Space keeps its rule: each press in its own update is a like.
    const unsigned likes = app.session.session_stats.likes;
    // The last case leaves the double-click time at 0.4 s and these two updates follow each other
    // directly, so the pairing of picture clicks must not apply here.
    ui.frame(app, UiInput().with_update(1));
    ui.frame(app, UiInput().with_update(1));
    EXPECT_EQ(app.session.session_stats.likes, likes + 2);
}

TEST_F(PictureTest, APressHeldTooLongIsNoLike) {
    app.frame.picture_texture = 7;
    const std::optional<ImRect> r = ui.rect_of(app, kCentralPanelWindow, "##picture");
    ASSERT_TRUE(r);
    const ImVec2 c = r->GetCenter();
    // Held for `updates` updates of DeltaTime each, then released.
    auto hold = [&](int updates) {
        ui.frame(app, UiInput::pointer(c));
        for (int i = 0; i < updates; ++i) ui.frame(app, UiInput::pointer(c, true));
        ui.frame(app, UiInput::pointer(c));
    };
    // The division truncates, and the 5 extra updates carry the hold clearly past the limit. A
    // limit of 0.5 s at 0.02 s per update would give about 30 updates.
    const int updates_past_limit = static_cast<int>(kMaxClickSeconds / ui.io().DeltaTime) + 5;
    hold(updates_past_limit);
    EXPECT_EQ(app.session.session_stats.likes, 0u);
    // Half as many updates stay under the limit, and the same gesture now counts, so it was the
    // length of the hold that ruled out the first one.
    hold(updates_past_limit / 2);
    EXPECT_EQ(app.session.session_stats.likes, 1u);
}

}  // namespace
}  // namespace kova::test
