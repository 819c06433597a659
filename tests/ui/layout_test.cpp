// Where the five panels, the figure rows and the picture go, and what the picture does
// with a click.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "reward/selection.hpp"
#include "ui_fixture.hpp"

namespace kova::test {
namespace {

struct Box {
    float x, y, w, h;
};

Box box_of(const ImGuiWindow* w) { return {w->Pos.x, w->Pos.y, w->Size.x, w->Size.y}; }

void expect_box(const Box& got, const Box& want, const char* panel) {
    EXPECT_FLOAT_EQ(got.x, want.x) << panel;
    EXPECT_FLOAT_EQ(got.y, want.y) << panel;
    EXPECT_FLOAT_EQ(got.w, want.w) << panel;
    EXPECT_FLOAT_EQ(got.h, want.h) << panel;
}

// The bar is at least 20 points high and holds its content without clipping it.
void expect_fitted_bar(const ImGuiWindow* w, const char* panel) {
    const float content_bottom = w->DC.CursorMaxPos.y;
    EXPECT_GE(w->Size.y, kMinBarHeight) << panel;
    EXPECT_LE(content_bottom, w->Pos.y + w->Size.y) << panel;
    EXPECT_GT(content_bottom, w->Pos.y + 10.0f) << panel;  // it has content
    if (w->Size.y > kMinBarHeight) {
        // Fitted: no more than the margins below the content.
        EXPECT_LE(w->Pos.y + w->Size.y - content_bottom, w->WindowPadding.y + 1.0f) << panel;
    }
}

TEST(PanelLayout, PanelsTileTheWindowAndThePictureStaysSquareAndCentred) {
    TempHome home;
    ScriptedClock time;
    App app = App::make_new(time.clock());
    for (const ImVec2 display : {ImVec2(1100, 720), ImVec2(900, 600), ImVec2(700, 500)}) {
        SCOPED_TRACE(testing::Message() << display.x << " x " << display.y);
        HeadlessUi ui(display);
        for (int i = 0; i < 3; ++i) ui.frame(app);
        const float W = display.x, H = display.y;

        const ImGuiWindow* top = ui.window(kTopBarWindow);
        const ImGuiWindow* bottom = ui.window(kBottomBarWindow);
        ASSERT_TRUE(top && bottom);
        const float th = top->Size.y, bh = bottom->Size.y;
        expect_box(box_of(top), {0, 0, W, th}, "top bar");
        expect_fitted_bar(top, "top bar");
        expect_box(box_of(ui.window(kLeftPanelWindow)), {0, th, 270, H - th}, "left panel");
        expect_box(box_of(ui.window(kRightPanelWindow)), {W - 315, th, 315, H - th}, "right panel");
        expect_box(box_of(bottom), {270, H - bh, W - 585, bh}, "bottom bar");
        expect_fitted_bar(bottom, "bottom bar");
        const ImGuiWindow* central = ui.window(kCentralPanelWindow);
        expect_box(box_of(central), {270, th, W - 585, H - th - bh}, "central panel");

        const std::optional<ImRect> picture = ui.rect_of(app, kCentralPanelWindow, "##picture");
        ASSERT_TRUE(picture);
        const float inner_w = central->Size.x - 2 * kCentralMargin;
        const float inner_h = central->Size.y - 2 * kCentralMargin;
        const float side = std::max(std::min(inner_w, inner_h) - 18.0f, kMinPictureSide);
        EXPECT_FLOAT_EQ(picture->GetWidth(), side);
        EXPECT_FLOAT_EQ(picture->GetHeight(), side);
        EXPECT_NEAR(picture->GetCenter().x, central->Pos.x + central->Size.x / 2, 1.0f);
        EXPECT_FLOAT_EQ(picture->Min.y, central->Pos.y + kCentralMargin);
        if (W >= 900 && H >= 600) {
            EXPECT_GE(side, kMinPictureSide);
        }
    }
}

TEST(PanelLayout, PanelsAreLaidOutInUpdateOrder) {
    TempHome home;
    ScriptedClock time;
    App app = App::make_new(time.clock());
    HeadlessUi ui;
    ui.frame(app);
    int previous = -1;
    for (const char* name : {kTopBarWindow, kLeftPanelWindow, kRightPanelWindow, kBottomBarWindow, kCentralPanelWindow}) {
        const ImGuiWindow* w = ui.window(name);
        ASSERT_NE(w, nullptr) << name;
        EXPECT_GT(w->BeginOrderWithinContext, previous) << name;
        previous = w->BeginOrderWithinContext;
    }
}

TEST(StatRow, LabelCellAndBarHaveFixedSizesWhateverTheLabel) {
    HeadlessUi ui;
    for (const char* label : {"", "frames", "a display name far too long for its 92-point cell", "%s%s%n%s ##id"}) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(10, 10));
        ImGui::Begin("stat row probe", nullptr, ImGuiWindowFlags_NoTitleBar);
        const ImVec2 start = ImGui::GetCursorScreenPos();
        stat_row(label, 2.0f, "12%");
        const ImVec2 bar_min = ImGui::GetItemRectMin();
        const ImVec2 bar_max = ImGui::GetItemRectMax();
        const ImVec2 next = ImGui::GetCursorScreenPos();
        ImGui::End();
        ImGui::Render();
        EXPECT_FLOAT_EQ(bar_min.x, start.x + kStatLabelWidth + ImGui::GetStyle().ItemSpacing.x) << label;
        EXPECT_FLOAT_EQ(bar_min.y, start.y) << label;
        EXPECT_FLOAT_EQ(bar_max.x - bar_min.x, kStatBarWidth) << label;
        EXPECT_FLOAT_EQ(bar_max.y - bar_min.y, kStatRowHeight) << label;
        EXPECT_FLOAT_EQ(next.y, start.y + kStatRowHeight + ImGui::GetStyle().ItemSpacing.y) << label;
    }
}

// Draw commands of the central panel that sample the given texture.
int commands_with_texture(HeadlessUi& ui, ImTextureID texture) {
    int n = 0;
    for (const ImDrawCmd& cmd : ui.window(kCentralPanelWindow)->DrawList->CmdBuffer) n += cmd.TextureId == texture;
    return n;
}

using PictureTest = PanelTest;

TEST_F(PictureTest, TextureIsDrawnOnlyOnceItExists) {
    const auto texture = (ImTextureID)(std::intptr_t)7;
    ui.frame(app);
    EXPECT_EQ(commands_with_texture(ui, texture), 0);
    app.picture_texture = 7;
    ui.frame(app);
    EXPECT_EQ(commands_with_texture(ui, texture), 1);
}

TEST_F(PictureTest, AClickInsideThePictureIsOneLike) {
    time.advance(std::chrono::milliseconds(1234));
    ASSERT_TRUE(click(kCentralPanelWindow, "##picture"));
    EXPECT_EQ(app.session_stats.likes, 1u);
    EXPECT_EQ(app.session_stats.rt_sum, 1234.0);
    EXPECT_EQ(app.reward_model.n, 1u);
    EXPECT_EQ(app.current_frame_id, 2);
}

TEST_F(PictureTest, AClickOnTheMatOrADragIsNoLike) {
    app.picture_texture = 7;
    const std::optional<ImRect> r = ui.rect_of(app, kCentralPanelWindow, "##picture");
    ASSERT_TRUE(r);
    ui.click(app, ImVec2(r->Min.x - 3, r->Min.y + 40));  // on the mat left of the picture
    const ImVec2 c = r->GetCenter();
    ui.frame(app, UiInput::pointer(c));
    ui.frame(app, UiInput::pointer(c, true));
    ui.frame(app, UiInput::pointer(ImVec2(c.x + 30, c.y), true));
    ui.frame(app, UiInput::pointer(ImVec2(c.x + 30, c.y)));
    EXPECT_EQ(app.session_stats.likes, 0u);
    EXPECT_EQ(app.reward_model.n, 0u);
    // The same picture still takes an ordinary click.
    ui.click(app, c);
    EXPECT_EQ(app.session_stats.likes, 1u);
}

}  // namespace
}  // namespace kova::test
