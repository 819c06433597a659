// A double click is one decision: a button that takes its place under the pointer
// between the two clicks ignores the second one; a deliberate click later acts.
#include <gtest/gtest.h>

#include <filesystem>

#include "ui_fixture.hpp"

namespace kova::test {
namespace {

namespace fs = std::filesystem;

struct DoubleClickTest : PanelTest {
    // Long after the start-up layout has settled, as a viewer's clicks come.
    void SetUp() override {
        PanelTest::SetUp();
        ui.idle(app, 1.0f);
    }

    ImVec2 centre(const char* window, std::string_view label, std::optional<std::string_view> scope = {}) {
        const auto r = ui.rect_of(app, window, label, scope);
        EXPECT_TRUE(r) << label;
        return r ? r->GetCenter() : ImVec2();
    }
    int export_files() {
        int n = 0;
        for (const auto& entry : fs::directory_iterator(storage_of(app).data_dir())) {
            n += entry.path().filename().string().starts_with("kova-export-");
        }
        return n;
    }
};

TEST_F(DoubleClickTest, OnDeleteLocalDataItOnlyAsksForConfirmation) {
    ASSERT_TRUE(click_left("Enable Local Learning"));
    ASSERT_TRUE(click_left("Like"));
    const ImVec2 at = centre(kLeftPanelWindow, "Delete Local Data");
    ASSERT_TRUE(ui.rect_of(app, kLeftPanelWindow, "Confirm Delete") == std::nullopt);

    ui.double_click(app, at);
    ui.frame(app, UiInput::pointer(at));
    EXPECT_TRUE(app.panel.confirm_delete);
    EXPECT_EQ(count("events"), 1);
    EXPECT_EQ(count("blobs"), 3);
    EXPECT_TRUE(storage_of(app).consent_granted());
    // "Confirm Delete" is under the pointer now; a click 0.5 s later confirms.
    ASSERT_TRUE(ui.rect_of(app, kLeftPanelWindow, "Confirm Delete")->Contains(at));
    ui.idle(app, 0.5f);
    ui.click(app, at);
    EXPECT_EQ(app.status_message, "Local data deleted.");
    EXPECT_EQ(count("blobs"), 0);
}

TEST_F(DoubleClickTest, OnEnableLocalLearningItOnlyEnables) {
    const ImVec2 at = centre(kLeftPanelWindow, "Enable Local Learning");
    ui.double_click(app, at);
    EXPECT_TRUE(storage_of(app).consent_granted());
    EXPECT_EQ(app.status_message, "Local learning and encrypted identity storage enabled.");
    EXPECT_EQ(export_files(), 0);
    // "Export" slid under the pointer; a click 0.5 s later exports.
    ASSERT_TRUE(ui.rect_of(app, kLeftPanelWindow, "Export")->Contains(at));
    ui.idle(app, 0.5f);
    ui.click(app, at);
    EXPECT_EQ(export_files(), 1);
    EXPECT_TRUE(storage_of(app).consent_granted());
}

TEST_F(DoubleClickTest, OnPauseItOnlyPauses) {
    ASSERT_TRUE(click_left("Enable Local Learning"));
    ui.idle(app, 1.0f);  // "Pause" has settled in the place of "Enable Local Learning"
    ui.double_click(app, centre(kLeftPanelWindow, "Pause"));
    EXPECT_FALSE(storage_of(app).consent_granted());
    EXPECT_EQ(app.status_message, "Local learning paused. Existing data remains until deleted.");
}

TEST_F(DoubleClickTest, OnForgetItRemovesOnlyThatViewer) {
    ASSERT_TRUE(click_left("Enable Local Learning"));
    ASSERT_TRUE(click_left("Like"));
    // Seven viewers: the Match section lists six before and after one is forgotten, so
    // the next row's "Forget" slides into the place of the one pressed.
    for (int i = 1; i <= 7; ++i) {
        app.panel.enroll_name = "User " + std::to_string(i);
        ui.idle(app, 0.5f);
        ASSERT_TRUE(click_left("Enroll Current Session"));
    }
    ASSERT_EQ(app.identity.viewers.book().users.size(), 7u);
    const std::string first = app.identity.viewers.book().users[0].user_id;
    const std::string second = app.identity.viewers.book().users[1].user_id;
    const ImVec2 at = centre(kRightPanelWindow, "Forget", first);
    ui.double_click(app, at);
    ASSERT_EQ(app.identity.viewers.book().users.size(), 6u);
    EXPECT_EQ(app.identity.viewers.book().users[0].user_id, second);
    ASSERT_TRUE(ui.rect_of(app, kRightPanelWindow, "Forget", second)->Contains(at));
}

TEST_F(DoubleClickTest, AButtonThatStayedInPlaceTakesBothClicks) {
    // A button that was in its place before the first click is not held back.
    ASSERT_TRUE(click_left("Enable Local Learning"));
    ASSERT_TRUE(click_left("Like"));
    ui.double_click(app, centre(kLeftPanelWindow, "Enroll Current Session"));
    ASSERT_EQ(app.identity.viewers.book().users.size(), 1u);
    EXPECT_EQ(app.identity.viewers.book().users[0].n_sessions, 2u);
}

// The window has just opened: its buttons did not appear under the pointer, so a quick
// first click acts; what it makes appear still waits for the settle time.
TEST_F(PanelTest, AClickAsTheWindowOpensActsButNotItsSecondPress) {
    const auto enable = ui.rect_of(app, kLeftPanelWindow, "Enable Local Learning");
    ASSERT_TRUE(enable);
    ASSERT_LT(ImGui::GetTime(), 0.1);
    ui.double_click(app, enable->GetCenter());
    EXPECT_TRUE(storage_of(app).consent_granted());
    EXPECT_EQ(app.status_message, "Local learning and encrypted identity storage enabled.");
}

// A slow double click, as the desktop's double-click time allows: the second press
// `gap` seconds after the first, the pointer resting in between.
struct SlowDoubleClick {
    float settle, gap;
    bool second_acts;
};

struct SlowDoubleClickTest : DoubleClickTest, testing::WithParamInterface<SlowDoubleClick> {
    void double_click_with_gap(ImVec2 at, float gap) {
        const float step = ui.io().DeltaTime;
        ui.frame(app, UiInput::pointer(at));
        ui.frame(app, UiInput::pointer(at, true));
        ui.frame(app, UiInput::pointer(at));
        ui.frame(app, UiInput::pointer(at));  // the button that took the place is drawn
        ui.io().DeltaTime = gap - 3.0f * step;
        ui.frame(app, UiInput::pointer(at));
        ui.io().DeltaTime = step;
        ui.frame(app, UiInput::pointer(at, true));
        ui.frame(app, UiInput::pointer(at));
    }
};

TEST_P(SlowDoubleClickTest, OnDeleteLocalDataTheConfirmationWaitsForTheSettleTime) {
    ui.controls.settle_seconds = GetParam().settle;
    ASSERT_TRUE(click_left("Enable Local Learning"));
    ASSERT_TRUE(click_left("Like"));
    ui.idle(app, 1.0f);
    double_click_with_gap(centre(kLeftPanelWindow, "Delete Local Data"), GetParam().gap);
    EXPECT_EQ(count("blobs"), GetParam().second_acts ? 0 : 3);
    EXPECT_EQ(app.panel.confirm_delete, !GetParam().second_acts);
}

TEST_P(SlowDoubleClickTest, OnEnableLocalLearningExportWaitsForTheSettleTime) {
    ui.controls.settle_seconds = GetParam().settle;
    double_click_with_gap(centre(kLeftPanelWindow, "Enable Local Learning"), GetParam().gap);
    EXPECT_TRUE(storage_of(app).consent_granted());
    EXPECT_EQ(export_files(), GetParam().second_acts ? 1 : 0);
}

// The least settle time (a desktop double-click time of 400 ms or less) and a desktop
// that allows 900 ms.
INSTANTIATE_TEST_SUITE_P(Gaps, SlowDoubleClickTest,
                         testing::Values(SlowDoubleClick{0.5f, 0.08f, false}, SlowDoubleClick{0.5f, 0.45f, false},
                                         SlowDoubleClick{0.5f, 0.55f, true}, SlowDoubleClick{0.9f, 0.7f, false},
                                         SlowDoubleClick{0.9f, 0.95f, true}));

}  // namespace
}  // namespace kova::test
