/*
 * Checks the window state logic on plain values, with no file or window involved. One group turns
 * rectangles into text and back and pins the exact error for damaged text. The others pin the
 * geometry: a remembered rectangle is matched to a work area, then resized and moved until it fits
 * there with its frame, and the minimum size and the content scale give way when the screen is too
 * small. The larger tests run a table of cases and print the case's name or input on failure.
 */
#include "shell/window_state.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kova {
namespace {

TEST(WindowStateText, RoundTripsThroughItsTextForm) {
    // Negative positions are valid, because a monitor to the left of or above the main one has
    // them. A parser that took only digits would lose the place of the window at x -1920.
    for (WindowRect rect : {WindowRect{0, 0, 1100, 720}, WindowRect{-1920, -40, 900, 600}, WindowRect{3840, 2160, 2560, 1440}}) {
        auto parsed = parse_window_state(format_window_state(rect));
        ASSERT_TRUE(parsed) << parsed.error().text();
        EXPECT_EQ(*parsed, rect);
    }
}

TEST(WindowStateText, AcceptsEntriesInAnyOrderAndBlankLines) {
    // The last line has no line break, so the end of the text has to close an entry too.
    auto parsed = parse_window_state("kova-window 1\n\nheight 650\nwidth 1000\ny 140\nx 210");
    ASSERT_TRUE(parsed) << parsed.error().text();
    EXPECT_EQ(*parsed, (WindowRect{210, 140, 1000, 650}));
}

TEST(WindowStateText, RejectsDamagedText) {
    struct Case {
        const char* text;
        const char* error;
    };
    // A complete set of entries still gets the header error when the header is absent or ends in
    // 2. A value is everything after the first space and is not trimmed, so "2 " is no number.
    // 99999999999 does not fit a 32-bit integer and is reported as not a number, while 2000000
    // parses and then fails the range check. Zero and negative sizes parse as well and are refused
    // for not being positive.
    const std::vector<Case> cases = {
        {"", "not a window state file"},
        {"x 1\ny 2\nwidth 900\nheight 600\n", "not a window state file"},
        {"kova-window 2\nx 1\ny 2\nwidth 900\nheight 600\n", "not a window state file"},
        {"kova-window 1\nx 1\ny 2\nwidth 900\n", "missing entry: \"height\""},
        {"kova-window 1\nx 1\nx 1\ny 2\nwidth 900\nheight 600\n", "repeated entry: \"x\""},
        {"kova-window 1\nx 1\ny 2\nwidth 900\nheight 600\ndepth 3\n", "unknown entry: \"depth\""},
        {"kova-window 1\nx 1\ny two\nwidth 900\nheight 600\n", "y: not a whole number: \"two\""},
        {"kova-window 1\nx 1\ny 2 \nwidth 900\nheight 600\n", "y: not a whole number: \"2 \""},
        {"kova-window 1\nx 1\ny\nwidth 900\nheight 600\n", "malformed line: \"y\""},
        {"kova-window 1\nx 99999999999\ny 2\nwidth 900\nheight 600\n", "x: not a whole number: \"99999999999\""},
        {"kova-window 1\nx 1\ny 2\nwidth 2000000\nheight 600\n", "width: number out of range: 2000000"},
        {"kova-window 1\nx 1\ny 2\nwidth 0\nheight 600\n", "window size is not positive"},
        {"kova-window 1\nx 1\ny 2\nwidth 900\nheight -600\n", "window size is not positive"},
    };
    for (const Case& c : cases) {
        auto parsed = parse_window_state(c.text);
        // Ends the test at the first text that parses, since there would be no error to compare.
        ASSERT_FALSE(parsed) << c.text;
        EXPECT_EQ(parsed.error().text(), c.error) << c.text;
    }
}

// The area sharing the most pixels with the rectangle is used, or the first one when there is no
// overlap. The position depends on the settled size: a window 1100 wide that hangs off the right
// of a 1920 wide area moves to x = 1920 - 1100 = 820.
TEST(ClampToWorkAreas, FitsTheRectangleToAMonitor) {
    const std::vector<WindowRect> one = {{0, 0, 1920, 1050}};
    // Two monitors side by side; the right one is smaller and lower.
    const std::vector<WindowRect> two = {{0, 0, 1920, 1050}, {1920, 200, 1280, 994}};
    struct Case {
        const char* name;
        WindowRect in;
        std::vector<WindowRect> areas;
        WindowRect out;
    };
    // Across both monitors, the window at x 1700 covers 220 columns of the left one and 880 of the
    // right, so it goes right and x rises to 1920. The second monitor spans y 200 to 1194, so a
    // height of 1200 is cut to 994, which leaves only y 200. With no areas the position is kept,
    // even at x -5000.
    const std::vector<Case> cases = {
        {"inside stays", {100, 80, 1100, 720}, one, {100, 80, 1100, 720}},
        {"hanging off the right moves left", {1500, 80, 1100, 720}, one, {820, 80, 1100, 720}},
        {"above the top moves down", {100, -300, 1100, 720}, one, {100, 0, 1100, 720}},
        {"far away lands on the first area", {9000, 9000, 1100, 720}, one, {820, 330, 1100, 720}},
        {"too large is cut to the area", {-50, -50, 2500, 1400}, one, {0, 0, 1920, 1050}},
        {"too small grows to the minimum", {10, 10, 300, 200}, one, {10, 10, 900, 600}},
        {"mostly on the second monitor stays there", {2000, 300, 1100, 720}, two, {2000, 300, 1100, 720}},
        {"across both goes to the larger share", {1700, 300, 1100, 720}, two, {1920, 300, 1100, 720}},
        {"cut to the second monitor's height", {2000, 250, 1100, 1200}, two, {2000, 200, 1100, 994}},
        {"no monitors: only the minimum applies", {-5000, 7, 100, 100}, {}, {-5000, 7, 900, 600}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(clamp_to_work_areas(c.in, c.areas), c.out) << c.name;
    }
}

TEST(ClampToWorkAreas, TheWorkAreaWinsOverTheMinimumSize) {
    // A monitor smaller than the minimum size, and one that has room for it only across.
    const std::vector<WindowRect> small = {{0, 0, 800, 500}};
    EXPECT_EQ(clamp_to_work_areas({300, 300, 1100, 720}, small), (WindowRect{0, 0, 800, 500}));
    // The 400 × 300 window would grow to 900 × 600, but the area holds only 800 × 500, so it ends
    // at the area's size.
    EXPECT_EQ(clamp_to_work_areas({300, 300, 400, 300}, small), (WindowRect{0, 0, 800, 500}));
    const std::vector<WindowRect> flat = {{1280, 28, 1600, 540}};
    // Width and height are settled apart: 700 grows to the minimum of 900, which fits into 1600,
    // while the height stops at 540. x stays, as 1300 + 900 = 2200 is short of the area's right
    // edge at 2880, and y moves from 0 to 28.
    EXPECT_EQ(clamp_to_work_areas({1300, 0, 700, 700}, flat), (WindowRect{1300, 28, 900, 540}));
    // 200 % on a 1280 × 900 screen: the first size and the minimum in pixels.
    const std::vector<WindowRect> screen = {{0, 0, 1280, 900}};
    EXPECT_EQ(clamp_to_work_areas({0, 0, 2200, 1440}, screen, 1800, 1200), (WindowRect{0, 0, 1280, 900}));
}

TEST(ClampToWorkAreas, TheWholeWindowWithItsFrameLandsInsideTheArea) {
    const std::vector<WindowRect> screen = {{0, 0, 1280, 900}};
    const std::vector<WindowRect> wide = {{0, 0, 1920, 1040}};  // a taskbar below
    const WindowFrame at_200{8, 62, 8, 8};  // Windows at 192 DPI: borders and a tall title bar
    const WindowFrame at_100{8, 31, 8, 8};
    struct Case {
        const char* name;
        WindowRect in;
        std::vector<WindowRect> areas;
        int min_width, min_height;
        WindowFrame frame;
        WindowRect out;
    };
    // The rectangles describe the inner area, so the frame is taken off the work area: 1280 - 8 -
    // 8 = 1264 wide and 900 - 62 - 8 = 830 high, starting at (8, 62). On the wide screen the
    // largest x is 1920 - 8 - 1100 = 812, the largest y is 1040 - 8 - 720 = 312, and the tallest
    // window is 1040 - 31 - 8 = 1001.
    const std::vector<Case> cases = {
        // The first size at 200 % where the system put it: cut and moved so that the
        // frame and the title bar are on the screen.
        {"first start at 192 DPI", {5, 42, 2200, 1440}, screen, 1800, 1200, at_200, {8, 62, 1264, 830}},
        {"inside with its frame stays", {100, 100, 1100, 720}, wide, 900, 600, at_100, {100, 100, 1100, 720}},
        {"the frame over the right edge moves left", {900, 100, 1100, 720}, wide, 900, 600, at_100,
         {812, 100, 1100, 720}},
        {"the title bar above the top moves down", {100, 10, 1100, 720}, wide, 900, 600, at_100, {100, 31, 1100, 720}},
        {"the bottom border below the area moves up", {100, 400, 1100, 720}, wide, 900, 600, at_100,
         {100, 312, 1100, 720}},
        {"too tall with its frame is cut", {0, 31, 1100, 1040}, wide, 900, 600, at_100, {8, 31, 1100, 1001}},
        {"no frame: the inner area alone", {5, 42, 2200, 1440}, screen, 1800, 1200, {}, {0, 0, 1280, 900}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(clamp_to_work_areas(c.in, c.areas, c.min_width, c.min_height, c.frame), c.out) << c.name;
    }
}

TEST(FittedMinSize, NeverExceedsTheAreaLessTheFrame) {
    const WindowRect screen{0, 0, 1280, 900};
    // 150 % and 200 % on a 1280 × 900 screen, with the frame assumed where none is known.
    EXPECT_EQ(fitted_min_size(1350, 900, screen, frame_or_assumed({}, 1.5f)), (WindowSize{1256, 828}));
    // The assumed frame grows with the scale: at 1.5 it takes 24 from the width and 72 from the
    // height, at 2.0 it takes 32 and 96.
    EXPECT_EQ(fitted_min_size(1800, 1200, screen, frame_or_assumed({}, 2.0f)), (WindowSize{1248, 804}));
    EXPECT_EQ(fitted_min_size(1800, 1200, screen, WindowFrame{8, 62, 8, 8}), (WindowSize{1264, 830}));
    // Where the minimum fits it stays.
    EXPECT_EQ(fitted_min_size(900, 600, screen, frame_or_assumed({}, 1.0f)), (WindowSize{900, 600}));
    // The frame alone is 16 wide and 48 high, more than the whole area. The subtraction would go
    // negative, so the result is held at 1 × 1.
    EXPECT_EQ(fitted_min_size(900, 600, WindowRect{0, 0, 10, 10}, WindowFrame{8, 40, 8, 8}), (WindowSize{1, 1}));
    // A frame the system reports is taken as it is.
    EXPECT_EQ(frame_or_assumed(WindowFrame{1, 2, 3, 4}, 2.0f), (WindowFrame{1, 2, 3, 4}));
}

TEST(FittedScale, ShrinksTheContentOnlyWhereTheWindowIsBelowTheMinimumSize) {
    struct Case {
        float content_scale;
        int width, height;
        float scale;
    };
    // The expected scale is the smallest of the content scale, width / 900 and height / 600, but
    // no less than kMinFittedScale. For 1280 × 900 at 2.0 these are 2.0, 1.42 and 1.5, so the
    // width decides. For 320 × 240 the width gives 0.36, which the floor replaces.
    const Case cases[] = {
        {1.0f, 1100, 720, 1.0f},   // the first size
        {1.0f, 900, 600, 1.0f},    // the minimum size
        {2.0f, 1800, 1200, 2.0f},  // the minimum size at 200 %
        {2.0f, 2560, 1400, 2.0f},
        {2.0f, 1280, 900, 1280.0f / 900.0f},  // 200 % on a 1280 × 900 screen: 900 × 633 points
        {1.5f, 1350, 600, 1.0f},              // the height decides
        {1.0f, 800, 600, 800.0f / 900.0f},    // a small screen at 100 %
        {1.0f, 320, 240, kMinFittedScale},    // too small to shrink into: the panels scroll
    };
    for (const Case& c : cases) {
        // Compared within a few units in the last place, as quotients such as 1280 / 900 have no
        // exact float value.
        EXPECT_FLOAT_EQ(fitted_scale(c.content_scale, c.width, c.height), c.scale)
            << c.content_scale << " " << c.width << "x" << c.height;
    }
}

// The sides multiply to 10^12, so an area computed in a 32-bit integer would overflow. The bottom
// edge lands on y 0, so the rectangle shares no pixel with the work area; it is cut to the area's
// size and moved to its corner.
TEST(ClampToWorkAreas, ExtremeValuesDoNotOverflow) {
    const std::vector<WindowRect> one = {{0, 0, 1920, 1050}};
    EXPECT_EQ(clamp_to_work_areas({1'000'000, -1'000'000, 1'000'000, 1'000'000}, one), (WindowRect{0, 0, 1920, 1050}));
}

}  // namespace
}  // namespace kova
