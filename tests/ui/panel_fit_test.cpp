// Long names and long reports in the real panels: nothing is pushed out of its panel,
// and what had to be shortened shows in full on hover.
#include <gtest/gtest.h>

#include <string>

#include "ui_fixture.hpp"

namespace kova::test {
namespace {

const std::string kLongName = "Maximilian Alexander von Habsburg-Lothringen";

struct PanelFitTest : PanelTest {
    // The right edge of what a panel laid out, against the right edge of its inside.
    void expect_content_inside(const char* name) {
        const ImGuiWindow* w = ui.window(name);
        ASSERT_NE(w, nullptr);
        EXPECT_LE(w->DC.CursorMaxPos.x, w->Pos.x + w->Size.x - w->WindowPadding.x + 0.5f) << name;
    }
    bool tooltip_open() {
        const ImGuiWindow* tip = ui.window("##Tooltip_00");
        return tip != nullptr && tip->Active;
    }
};

TEST_F(PanelFitTest, ALongViewerNameKeepsItsRowsInsideTheIdentityPanel) {
    ASSERT_TRUE(click_left("Enable Local Learning"));
    ASSERT_TRUE(click_left("Like"));
    app.panel.enroll_name = kLongName;
    ASSERT_TRUE(click_left("Enroll Current Session"));
    ASSERT_EQ(app.identity.viewers.book().users.size(), 1u);
    ASSERT_FALSE(app.identity.probe_state.matches.empty());
    ui.frame(app);
    expect_content_inside(kRightPanelWindow);

    const ImGuiWindow* panel = ui.window(kRightPanelWindow);
    const auto forget = ui.rect_of(app, kRightPanelWindow, "Forget", app.identity.viewers.book().users[0].user_id);
    ASSERT_TRUE(forget);
    EXPECT_LE(forget->Max.x, panel->Pos.x + panel->Size.x) << "Forget is pushed out of the panel";
}

TEST_F(PanelFitTest, ALongReportAndDataPathStayInsideTheStatusBarAndShowInFullOnHover) {
    app.status_message =
        "Storage unavailable: open SQLite: unlock encryption key for this Linux account: Linux data protection "
        "failed: account key missing (os error 2).";
    storage_of(app) = Storage("/home/a-rather-long-user-name/.local/share/with/some/deeply/nested/folders/KOVA",
                              platform::FileLock{}, std::nullopt, std::nullopt);
    ui.frame(app);
    ui.frame(app);
    expect_content_inside(kBottomBarWindow);
    EXPECT_FALSE(tooltip_open());

    const ImGuiWindow* bar = ui.window(kBottomBarWindow);
    const ImVec2 on_message(bar->Pos.x + 40.0f, bar->Pos.y + bar->Size.y * 0.5f);
    ui.frame(app, UiInput::pointer(on_message));
    ui.frame(app, UiInput::pointer(on_message));
    EXPECT_TRUE(tooltip_open());
}

TEST_F(PanelFitTest, ReportsThatFitShowNoTooltip) {
    app.status_message = "Local data deleted.";
    // A data path of ordinary length, whatever the temporary home of the test is called.
    storage_of(app) = Storage("/home/a/.local/share/KOVA", platform::FileLock{}, std::nullopt, std::nullopt);
    ui.frame(app);
    const ImGuiWindow* bar = ui.window(kBottomBarWindow);
    const ImVec2 on_message(bar->Pos.x + 20.0f, bar->Pos.y + bar->Size.y * 0.5f);
    ui.frame(app, UiInput::pointer(on_message));
    ui.frame(app, UiInput::pointer(on_message));
    EXPECT_FALSE(tooltip_open());
    expect_content_inside(kBottomBarWindow);
}

}  // namespace
}  // namespace kova::test
