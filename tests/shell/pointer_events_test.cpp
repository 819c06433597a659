// The pointer's events handed to ImGui in order: each button change in an update of its
// own at its own position, then the real panels driven by them.
#include "shell/pointer_events.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/start_up.hpp"
#include "support/scripted_clock.hpp"
#include "support/temp_folder.hpp"
#include "ui/headless.hpp"

namespace kova::test {
namespace {

// ImGui's own mark for a mouse position that is not available.
constexpr float kNone = -FLT_MAX;

// What one update hands to ImGui: the position and whether the primary button is down.
struct Fed {
    float x, y;
    bool down;
    // Exact float comparison works here because the scripts use small whole numbers that must
    // arrive unchanged.
    bool operator==(const Fed&) const = default;
};

// Lets GoogleTest print the updates readably when two lists differ.
std::ostream& operator<<(std::ostream& out, const Fed& f) { return out << "(" << f.x << ", " << f.y << (f.down ? ", down)" : ", up)"); }

struct Script {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*events)(PointerEvents&);
    // Its length also decides how many updates are run, so a repeated last entry checks that a
    // further update changes nothing.
    std::vector<Fed> updates;  // what successive updates see
};

// Runs `count` updates over a throwaway ImGui IO.
std::vector<Fed> feed_updates(PointerEvents& events, std::size_t count) {
    // CreateContext makes the new context current only if there is none yet, so GetIO below
    // reaches this one as long as no other context is current.
    ImGuiContext* context = ImGui::CreateContext();
    std::vector<Fed> seen;
    for (std::size_t i = 0; i < count; ++i) {
        ImGuiIO& io = ImGui::GetIO();
        events.feed(io);
        // Read straight after feed with no NewFrame between, so feed has to write MousePos and
        // MouseDown itself; events put in ImGui's input queue would not show here.
        seen.push_back({io.MousePos.x, io.MousePos.y, io.MouseDown[0]});
    }
    ImGui::DestroyContext(context);
    return seen;
}

TEST(PointerEvents, EachButtonChangeGetsAnUpdateAtItsOwnPosition) {
    // In the first script the press and the release each take an update at (10, 20), the move to
    // (300, 400) waits for the third, and the fourth finds nothing new. Moves alone never need an
    // update of their own: the latest one before a button change wins.
    const std::vector<Script> scripts = {
        {"a click then a move, all between two updates",
         [](PointerEvents& p) { p.moved(10, 20); p.button(0, true); p.button(0, false); p.moved(300, 400); },
         {{10, 20, true}, {10, 20, false}, {300, 400, false}, {300, 400, false}}},
        {"moves before a press merge into its update",
         [](PointerEvents& p) { p.moved(1, 1); p.moved(2, 2); p.moved(5, 6); p.button(0, true); },
         {{5, 6, true}, {5, 6, true}}},
        {"two clicks in one update are both delivered, one change per update",
         [](PointerEvents& p) {
             p.moved(10, 20); p.button(0, true); p.button(0, false); p.button(0, true); p.button(0, false);
         },
         {{10, 20, true}, {10, 20, false}, {10, 20, true}, {10, 20, false}, {10, 20, false}}},
        {"a release reported without a press changes nothing and waits for nothing",
         [](PointerEvents& p) { p.moved(7, 8); p.button(0, false); p.moved(9, 9); },
         {{9, 9, false}}},
        {"leaving the window takes the pointer away",
         [](PointerEvents& p) { p.moved(7, 8); p.left(); },
         {{kNone, kNone, false}}},
        {"leaving while a button is held keeps the drag's position",
         [](PointerEvents& p) { p.moved(7, 8); p.button(0, true); p.left(); p.moved(-30, 8); p.button(0, false); },
         {{7, 8, true}, {-30, 8, false}}},
        {"buttons beyond the fifth are ignored",
         [](PointerEvents& p) { p.moved(3, 4); p.button(7, true); p.button(-1, true); },
         {{3, 4, false}}},
    };
    for (const Script& s : scripts) {
        SCOPED_TRACE(s.name);
        PointerEvents events;
        s.events(events);
        EXPECT_EQ(feed_updates(events, s.updates.size()), s.updates);
        // The listed updates must have used up the whole queue, including events that were ignored
        // or changed nothing.
        EXPECT_FALSE(events.pending());
    }
}

// Changes of different buttons are kept apart too: button 1 goes down in the first update, button
// 0 in the second, and button 1 stays down meanwhile.
TEST(PointerEvents, OtherButtonsKeepTheirOwnState) {
    PointerEvents events;
    events.moved(5, 5);
    events.button(1, true);
    events.button(0, true);
    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    events.feed(io);
    EXPECT_TRUE(io.MouseDown[1]);
    EXPECT_FALSE(io.MouseDown[0]);
    events.feed(io);
    EXPECT_TRUE(io.MouseDown[1]);
    EXPECT_TRUE(io.MouseDown[0]);
    ImGui::DestroyContext(context);
}

// The real panels, driven by updates whose pointer comes from PointerEvents.
struct PointerPanelTest : testing::Test {
    TempHome home;
    ScriptedClock time;
    HeadlessUi ui;
    App app = start_up(time.clock());
    PointerEvents events;

    // The panels are drawn before any pointer input, so a test starts from a laid-out window.
    void SetUp() override {
        ui.frame(app);
        ui.frame(app);
    }
    void update() {
        // The feed comes first because the frame's input is then read back from the same IO; the
        // other way round each frame would get the previous update's pointer.
        events.feed(ui.io());
        ui.frame(app, UiInput::pointer(ui.io().MousePos, ui.io().MouseDown[0]));
    }
    ImVec2 centre(const char* window, const char* label) {
        const auto r = ui.rect_of(app, window, label);
        // A missing item is recorded as a failure but does not stop the test, since ASSERT cannot
        // be used in a function that returns a value; the caller then goes on with (0, 0).
        EXPECT_TRUE(r) << label;
        return r ? r->GetCenter() : ImVec2();
    }
};

TEST_F(PointerPanelTest, SkipThenAMoveOntoThePictureBeforeTheNextUpdateIsASkip) {
    const ImVec2 skip = centre(kLeftPanelWindow, "Skip");
    const ImVec2 picture = centre(kCentralPanelWindow, "##picture");
    events.moved(skip.x, skip.y);
    update();  // the pointer rests on Skip
    events.button(0, true);
    events.button(0, false);
    events.moved(picture.x, picture.y);
    // The press, the release and the move take one update each, and the fourth is spare. The first
    // two must still happen over Skip although the pointer is already on the picture.
    for (int i = 0; i < 4; ++i) update();
    EXPECT_EQ(app.session.session_stats.likes, 0u);
    EXPECT_EQ(app.learning.reward_model.n, 1u);  // one answer: the skip
    // One answer brings the id to 2; the two likes in the next test bring it to 3.
    EXPECT_EQ(app.frame.current_frame_id, 2);
    ASSERT_FALSE(app.learning.recent_responses.empty());
    EXPECT_FALSE(app.learning.recent_responses.back().liked);
}

TEST_F(PointerPanelTest, TwoClicksOnLikeBetweenTwoUpdatesAreTwoLikes) {
    const ImVec2 like = centre(kLeftPanelWindow, "Like");
    events.moved(like.x, like.y);
    update();
    for (int i = 0; i < 2; ++i) {
        events.button(0, true);
        events.button(0, false);
    }
    // Two clicks are four button changes and so four updates, with one to spare. Merging them
    // would lose a like.
    for (int i = 0; i < 5; ++i) update();
    EXPECT_EQ(app.session.session_stats.likes, 2u);
    EXPECT_EQ(app.frame.current_frame_id, 3);
}

}  // namespace
}  // namespace kova::test
