// Keyboard operation of the real panels, with the keys driven through the toolkit:
// Tab and Shift+Tab through every control in reading order, Enter, the arrow keys on
// the slider, Escape, and Space, which likes and never presses the focused control.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/on_exit.hpp"
#include "app/start_up.hpp"
#include "ui_fixture.hpp"

namespace kova::test {
namespace {

struct KeyboardTest : PanelTest {
    // The pointer moves, as a mouse user's does before clicking: after keyboard use the
    // toolkit ignores a pointer that has not moved.
    void move_pointer() {
        ui.frame(app, UiInput::pointer(ImVec2(1, 1)));
        ui.frame(app, UiInput::pointer(ImVec2(2, 2)));
    }

    // With consent and one enrolled viewer, so that every kind of control is on screen.
    void enable_and_enrol() {
        move_pointer();
        ASSERT_TRUE(click_left("Enable Local Learning"));
        ASSERT_TRUE(click_left("Like"));
        ui.idle(app, 0.6f);
        ASSERT_TRUE(click_left("Enroll Current Session"));
        ASSERT_EQ(app.identity.viewers.book().users.size(), 1u);
    }

    ImGuiID id(const char* window, std::string_view label, std::optional<std::string_view> scope = {}) {
        return ui.widget_id(window, label, scope);
    }
    ImGuiID left(std::string_view label) { return id(kLeftPanelWindow, label); }

    // Tab presses from no focus until `target` holds the focus.
    void tab_to(ImGuiID target) {
        ui.escape(app);
        for (int i = 0; i < 20 && ui.keyboard_focus() != target; ++i) ui.tab(app);
        ASSERT_EQ(ui.keyboard_focus(), target);
    }
    void press(ImGuiKey key) { ui.press_key(app, key); }
};

TEST_F(KeyboardTest, TabAndShiftTabVisitEveryControlInReadingOrderAndWrapAround) {
    enable_and_enrol();
    const std::string& viewer = app.identity.viewers.book().users[0].user_id;
    const std::vector<ImGuiID> order = {
        id(kTopBarWindow, "Cold Start"), id(kTopBarWindow, "Entertainment"), id(kTopBarWindow, "Identity Probe"),
        left("Like"), left("Skip"), left("scene seconds"), left("Pause"), left("Export"), left("Delete Local Data"),
        left("##enroll_name"), left("Enroll Current Session"), id(kCentralPanelWindow, "##picture"),
        id(kRightPanelWindow, "Forget", viewer)};
    // A click gives no ring and no focus: Tab after it starts at the first control,
    // Shift+Tab at the last.
    EXPECT_EQ(ui.keyboard_focus(), 0u);
    ui.tab(app);
    EXPECT_EQ(ui.keyboard_focus(), order.front());
    move_pointer();
    ASSERT_TRUE(click_left("Enroll Current Session"));
    ASSERT_EQ(ui.keyboard_focus(), 0u);
    ui.tab(app, -1);
    EXPECT_EQ(ui.keyboard_focus(), order.back());
    ui.escape(app);
    EXPECT_EQ(ui.keyboard_focus(), 0u);
    for (std::size_t i = 0; i < order.size(); ++i) {
        ui.tab(app);
        EXPECT_EQ(ui.keyboard_focus(), order[i]) << "Tab " << i + 1;
    }
    ui.tab(app);
    EXPECT_EQ(ui.keyboard_focus(), order.front()) << "Tab after the last control";
    for (std::size_t i = order.size(); i-- > 0;) {
        ui.tab(app, -1);
        EXPECT_EQ(ui.keyboard_focus(), order[i]) << "Shift+Tab to " << i;
    }
    // Several presses between two updates all count.
    ui.tab(app, 4);
    EXPECT_EQ(ui.keyboard_focus(), order[4]);
    // From no focus, Shift+Tab starts at the last control.
    ui.escape(app);
    ui.tab(app, -1);
    EXPECT_EQ(ui.keyboard_focus(), order.back());
}

TEST_F(KeyboardTest, EnterActivatesTheFocusedControl) {
    // Each control, and what its activation changed: the likes, the model's updates,
    // the mode and consent before and after.
    struct Case {
        const char* window;
        const char* label;
        int likes, updates;
        Mode mode;
        bool consent;
    };
    const std::vector<Case> cases = {
        {kLeftPanelWindow, "Like", 1, 1, Mode::ColdStart, false},
        {kLeftPanelWindow, "Skip", 0, 1, Mode::ColdStart, false},
        {kTopBarWindow, "Identity Probe", 0, 0, Mode::IdentityProbe, false},
        {kCentralPanelWindow, "##picture", 1, 1, Mode::IdentityProbe, false},
        {kLeftPanelWindow, "Enable Local Learning", 0, 0, Mode::IdentityProbe, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        tab_to(id(c.window, c.label));
        const unsigned likes = app.session.session_stats.likes;
        const std::uint64_t updates = app.learning.reward_model.n;
        press(ImGuiKey_Enter);
        EXPECT_EQ(app.session.session_stats.likes, likes + c.likes);
        EXPECT_EQ(app.learning.reward_model.n, updates + c.updates);
        EXPECT_EQ(app.learning.mode, c.mode);
        EXPECT_EQ(storage_of(app).consent_granted(), c.consent);
    }
    EXPECT_EQ(app.status_message, "Local learning and encrypted identity storage enabled.");
}

TEST_F(KeyboardTest, SpaceLikesWhateverButtonHasTheFocusAndTypesIntoTheField) {
    for (const char* label : {"Skip", "Enable Local Learning", "Delete Local Data", "Export"}) {
        SCOPED_TRACE(label);
        const unsigned likes = app.session.session_stats.likes;
        tab_to(left(label));
        // Space as the window delivers it: the key to the toolkit, the press to the update.
        ui.frame(app, UiInput::holding(ImGuiKey_Space).with_update(1));
        ui.frame(app);
        EXPECT_EQ(app.session.session_stats.likes, likes + 1);
        EXPECT_EQ(app.learning.reward_model.n, likes + 1u) << "a skip was recorded";
        EXPECT_FALSE(storage_of(app).consent_granted());
        EXPECT_FALSE(app.panel.confirm_delete);
        EXPECT_EQ(ui.keyboard_focus(), left(label));
    }
    // Tabbed into, the name field takes typing, Space included; its text is selected, as
    // a desktop field's is, so typing replaces it.
    tab_to(left("##enroll_name"));
    ui.frame(app);
    EXPECT_TRUE(ui.io().WantTextInput);
    const unsigned likes = app.session.session_stats.likes;
    ui.frame(app, UiInput::typing(" B").with_update(1));
    EXPECT_EQ(app.panel.enroll_name, " B");
    EXPECT_EQ(app.session.session_stats.likes, likes);
}

TEST_F(KeyboardTest, ArrowKeysMoveTheFocusedSlider) {
    tab_to(left("scene seconds"));
    press(ImGuiKey_RightArrow);
    EXPECT_NEAR(app.panel.scene_seconds, 2.25f, 1e-4f);
    press(ImGuiKey_LeftArrow);
    press(ImGuiKey_LeftArrow);
    EXPECT_NEAR(app.panel.scene_seconds, 2.15f, 1e-4f);
    EXPECT_EQ(ui.keyboard_focus(), left("scene seconds"));
    // The range holds from the keyboard too.
    for (int i = 0; i < 30; ++i) press(ImGuiKey_LeftArrow);
    EXPECT_EQ(app.panel.scene_seconds, 1.0f);
}

TEST_F(KeyboardTest, DeletionFromTheKeyboardOffersCancelFirstAndEscapeCancelsIt) {
    ASSERT_TRUE(click_left("Enable Local Learning"));
    ASSERT_TRUE(click_left("Like"));
    tab_to(left("Delete Local Data"));
    press(ImGuiKey_Enter);
    ASSERT_TRUE(app.panel.confirm_delete);
    EXPECT_EQ(ui.keyboard_focus(), left("Cancel"));
    // Enter again takes the harmless answer; the focus goes back to the button.
    press(ImGuiKey_Enter);
    EXPECT_FALSE(app.panel.confirm_delete);
    EXPECT_EQ(count("blobs"), 3);
    EXPECT_EQ(ui.keyboard_focus(), left("Delete Local Data"));

    // Escape leaves the confirmation and the focus.
    press(ImGuiKey_Enter);
    ASSERT_TRUE(app.panel.confirm_delete);
    ui.escape(app);
    EXPECT_FALSE(app.panel.confirm_delete);
    EXPECT_EQ(ui.keyboard_focus(), 0u);
    EXPECT_EQ(count("blobs"), 3);

    // Confirming is one Shift+Tab away from Cancel.
    tab_to(left("Delete Local Data"));
    press(ImGuiKey_Enter);
    ui.tab(app, -1);
    ASSERT_EQ(ui.keyboard_focus(), left("Confirm Delete"));
    press(ImGuiKey_Enter);
    EXPECT_EQ(app.status_message, "Local data deleted.");
    EXPECT_EQ(count("blobs"), 0);
    EXPECT_EQ(ui.keyboard_focus(), left("Delete Local Data"));
}

TEST_F(KeyboardTest, TheFocusFollowsAButtonThatChangesAndStaysInPlaceWhenARowGoes) {
    tab_to(left("Enable Local Learning"));
    press(ImGuiKey_Enter);
    ASSERT_TRUE(storage_of(app).consent_granted());
    EXPECT_EQ(ui.keyboard_focus(), left("Pause"));
    press(ImGuiKey_Enter);
    ASSERT_FALSE(storage_of(app).consent_granted());
    EXPECT_EQ(ui.keyboard_focus(), left("Enable Local Learning"));

    enable_and_enrol();
    app.panel.enroll_name = "Second";
    ui.idle(app, 0.6f);
    ASSERT_TRUE(click_left("Enroll Current Session"));
    ASSERT_EQ(app.identity.viewers.book().users.size(), 2u);
    const std::string second = app.identity.viewers.book().users[1].user_id;
    tab_to(id(kRightPanelWindow, "Forget", app.identity.viewers.book().users[0].user_id));
    press(ImGuiKey_Enter);
    ASSERT_EQ(app.identity.viewers.book().users.size(), 1u);
    // The focus falls to the nearest control before the row that removes nothing, so a
    // second Enter removes no other viewer.
    EXPECT_EQ(ui.keyboard_focus(), id(kCentralPanelWindow, "##picture"));
    press(ImGuiKey_Enter);
    EXPECT_EQ(app.identity.viewers.book().users.size(), 1u);
    EXPECT_EQ(app.identity.viewers.book().users[0].user_id, second);
}

// A start with 0, 1 or 3 viewers enrolled: no control holds the focus, so Enter does
// nothing, the first Tab goes to the first control and the first Shift+Tab to the last.
struct FreshStartTest : testing::TestWithParam<int> {
    TempHome home;
    ScriptedClock time;

    // A first run that enables learning and enrols `viewers` viewers, then ends.
    void enrol(int viewers) {
        HeadlessUi ui;
        App app = start_up(time.clock());
        for (int i = 0; i < 2; ++i) ui.frame(app);
        ASSERT_TRUE(ui.click_widget(app, kLeftPanelWindow, "Enable Local Learning"));
        ASSERT_TRUE(ui.click_widget(app, kLeftPanelWindow, "Like"));
        for (int i = 1; i <= viewers; ++i) {
            app.panel.enroll_name = "Viewer " + std::to_string(i);
            ASSERT_TRUE(ui.click_widget(app, kLeftPanelWindow, "Enroll Current Session"));
        }
        ASSERT_EQ(app.identity.viewers.book().users.size(), static_cast<std::size_t>(viewers));
        on_exit(app);
    }
};

TEST_P(FreshStartTest, NoControlHoldsTheFocusUntilTabOrShiftTab) {
    const int viewers = GetParam();
    enrol(viewers);
    ASSERT_FALSE(HasFatalFailure());
    for (const int direction : {1, -1}) {
        SCOPED_TRACE(direction > 0 ? "Tab" : "Shift+Tab");
        // The program starts again: a new App on the same data, a new window.
        HeadlessUi ui;
        App app = start_up(time.clock());
        ASSERT_EQ(app.identity.viewers.book().users.size(), static_cast<std::size_t>(viewers));
        for (int i = 0; i < 3; ++i) ui.frame(app);
        const Mode mode = app.learning.mode;
        ui.press_key(app, ImGuiKey_Enter);
        EXPECT_EQ(ui.keyboard_focus(), 0u);
        EXPECT_EQ(app.session.session_stats.likes, 0u);
        EXPECT_EQ(app.learning.mode, mode);

        ui.tab(app, direction);
        const ImGuiID first = ui.widget_id(kTopBarWindow, "Cold Start");
        const ImGuiID last = viewers == 0 ? ui.widget_id(kCentralPanelWindow, "##picture")
                                          : ui.widget_id(kRightPanelWindow, "Forget",
                                                         app.identity.viewers.book().users.back().user_id);
        EXPECT_EQ(ui.keyboard_focus(), direction > 0 ? first : last);
        // Enter presses that control; from a Forget it removes that one viewer, and the
        // focus moves to a control that removes nothing.
        ui.press_key(app, ImGuiKey_Enter);
        const std::size_t left_over = viewers - (direction < 0 && viewers > 0 ? 1 : 0);
        EXPECT_EQ(app.identity.viewers.book().users.size(), left_over);
        ui.press_key(app, ImGuiKey_Enter);
        EXPECT_EQ(app.identity.viewers.book().users.size(), left_over);
        on_exit(app);
    }
}

INSTANTIATE_TEST_SUITE_P(Viewers, FreshStartTest, testing::Values(0, 1, 3));

TEST_F(KeyboardTest, EscapeLeavesTheFieldWithItsText) {
    tab_to(left("##enroll_name"));
    ui.frame(app, UiInput::typing("Zoë"));
    ASSERT_EQ(app.panel.enroll_name, "Zoë");
    ui.escape(app);
    EXPECT_FALSE(ui.io().WantTextInput);
    EXPECT_EQ(ui.keyboard_focus(), 0u);
    EXPECT_EQ(app.panel.enroll_name, "Zoë");
    // Space likes again.
    ui.frame(app, UiInput().with_update(1));
    EXPECT_EQ(app.session.session_stats.likes, 1u);
}

}  // namespace
}  // namespace kova::test
