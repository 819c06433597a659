// Enrolment from the name field, Space while typing, and "Forget" on a viewer's row.
#include <gtest/gtest.h>

#include "app/enroll_current_session.hpp"
#include "support/changed_book.hpp"
#include "identity/signature.hpp"
#include "ui_fixture.hpp"

namespace kova::test {
namespace {

// Drives enrolment, typing and removal through real clicks and key input on the panels, then
// checks the viewer book, the name field, the like count and the status line. Focus decides where
// Space goes, so the tests move it into the name field with a click and out again with a click on
// empty panel space. Rows for the removal test are put straight into the book, without enrolling.
struct IdentityControlsTest : PanelTest {
    // Activates the name field with a click.
    void focus_name_field() { ASSERT_TRUE(click_left("##enroll_name")); }

    // Clicks an empty part of the left panel, which takes the focus from the field.
    void click_empty_left_panel() {
        const ImGuiWindow* left = ui.window(kLeftPanelWindow);
        // Aims 40 pixels in from the left edge and 10 above the bottom, taken from the window's
        // current rectangle. A raw click is used because no widget ID is involved.
        ui.click(app, ImVec2(left->Pos.x + 40, left->Pos.y + left->Size.y - 10));
    }

    // The numbers are the same for each viewer built here, so rows differ only in ID and name.
    UserSignature viewer(std::string id, std::string name) {
        UserSignature u;
        u.user_id = std::move(id);
        u.display_name = std::move(name);
        u.mean.assign(kSignatureSize, 0.5f);
        u.var.assign(kSignatureSize, 0.05f);
        u.n_sessions = 1;
        return u;
    }
};

TEST_F(IdentityControlsTest, EnrolsUnderTheNameTypedIntoTheField) {
    ASSERT_TRUE(click_left("Enable Local Learning"));
    ASSERT_TRUE(click_left("Like"));
    focus_name_field();
    // The field starts as "User A": six characters, six Backspaces.
    for (int i = 0; i < 6; ++i) ui.press_key(app, ImGuiKey_Backspace);
    ui.frame(app, UiInput::typing("Zoë"));
    EXPECT_EQ(app.panel.enroll_name, "Zoë");

    ASSERT_TRUE(click_left("Enroll Current Session"));
    ASSERT_EQ(app.identity.viewers.book().users.size(), 1u);
    EXPECT_EQ(app.identity.viewers.book().users[0].display_name, "Zoë");
    // One Like gives two frames: the one showing when learning was enabled and the one that
    // followed the Like.
    EXPECT_EQ(app.status_message, "Updated signature for Zoë using 2 frame(s) and 1 like(s).");
    EXPECT_EQ(app.panel.enroll_name, "Zoë");  // the field keeps its text
}

TEST_F(IdentityControlsTest, EnrolmentRefusalsReachTheStatusLine) {
    ASSERT_TRUE(click_left("Enroll Current Session"));
    EXPECT_EQ(app.status_message, "Enable local learning before enrolling an identity signature.");
    EXPECT_TRUE(app.identity.viewers.book().users.empty());
}

TEST_F(IdentityControlsTest, SpaceTypesIntoTheFocusedFieldInsteadOfLiking) {
    focus_name_field();
    // ImGui updates WantTextInput in NewFrame from what the previous frame's field requested.
    ui.frame(app);
    EXPECT_TRUE(ui.io().WantTextInput);
    // Space arrives twice, as a typed character and as a counted press; only the character may
    // take effect here.
    ui.frame(app, UiInput::typing(" ").with_update(1));
    EXPECT_EQ(app.panel.enroll_name, "User A ");
    EXPECT_EQ(app.session.session_stats.likes, 0u);
    EXPECT_EQ(app.frame.current_frame_id, 1);

    click_empty_left_panel();
    ui.frame(app);
    EXPECT_FALSE(ui.io().WantTextInput);
    // The same press with no field active counts as a like.
    ui.frame(app, UiInput().with_update(1));
    EXPECT_EQ(app.session.session_stats.likes, 1u);
    EXPECT_EQ(app.panel.enroll_name, "User A ");
}

TEST_F(IdentityControlsTest, ForgetRemovesExactlyThatRowAmongEqualNames) {
    // Equal names that ImGui would read as format strings or ID markers if misused.
    const std::string name = "Sam %s%s ##x";
    test::changed_book(app).users = {viewer("11111111-1111-4111-8111-111111111111", name),
                                viewer("22222222-2222-4222-8222-222222222222", name),
                                viewer("33333333-3333-4333-8333-333333333333", "Other")};
    ui.frame(app);
    // The user ID is the ID scope of the row's button, so it picks the middle row although the
    // first has the same name and label.
    ASSERT_TRUE(click(kRightPanelWindow, "Forget", std::string_view("22222222-2222-4222-8222-222222222222")));
    ASSERT_EQ(app.identity.viewers.book().users.size(), 2u);
    EXPECT_EQ(app.identity.viewers.book().users[0].user_id, "11111111-1111-4111-8111-111111111111");
    EXPECT_EQ(app.identity.viewers.book().users[1].user_id, "33333333-3333-4333-8333-333333333333");
    EXPECT_EQ(app.status_message, "Identity signature removed.");

    // The other row of that name can still be removed after the list has shifted.
    ASSERT_TRUE(click(kRightPanelWindow, "Forget", std::string_view("11111111-1111-4111-8111-111111111111")));
    ASSERT_EQ(app.identity.viewers.book().users.size(), 1u);
    EXPECT_EQ(app.identity.viewers.book().users[0].display_name, "Other");
}

}  // namespace
}  // namespace kova::test
