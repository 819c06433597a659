// The five panels of the window and their contents. ImGui 1.86 has no panels, so each
// panel is a fixed, undecorated window placed on the main viewport in every update.
#pragma once

#include <string>
#include <string_view>

#include <imgui.h>

#include "ui/controls.hpp"

namespace kova {

struct App;

// The panels' window names, in layout order; fixed and distinct.
inline constexpr const char* kTopBarWindow = "kova.top_bar";
inline constexpr const char* kLeftPanelWindow = "kova.left_panel";
inline constexpr const char* kRightPanelWindow = "kova.right_panel";
inline constexpr const char* kBottomBarWindow = "kova.bottom_bar";
inline constexpr const char* kCentralPanelWindow = "kova.central_panel";

// Fixed geometry, in points (multiplied by ui_scale() to give ImGui units).
inline constexpr float kLeftPanelWidth = 270.0f;
inline constexpr float kRightPanelWidth = 315.0f;
inline constexpr float kMinBarHeight = 20.0f;
inline constexpr float kCentralMargin = 8.0f;
inline constexpr float kMinPictureSide = 260.0f;
// A press on the picture held longer than this before its release is not a click.
inline constexpr float kMaxClickSeconds = 0.8f;

// Lays out, inside the current ImGui frame, the top bar, the left panel, the right
// panel, the bottom bar and the central panel, in this order; their buttons act on
// the App while they are laid out. `controls` is the run's record of the panels'
// controls (settle time, keyboard focus), carried from one update to the next.
void lay_out_panels(App& app, Controls& controls);

// The texts from outside the program that the panels show: the data folder, the
// enrolled viewers' names, the name in the enrolment field and the status message, one
// a line (for the fonts to draw every character of them).
std::string shown_text(const App& app);

// Panel contents; each draws into the current window. The side panels' contents are
// in session_panel.hpp and identity_panel.hpp.
void top_bar(App& app, Controls& controls);
void status_bar(App& app);
void show_picture(App& app, Controls& controls);

// The status bar's two texts as they fit into `width` with `between` taken by the
// separator: unchanged when both fit; otherwise the data path is shortened in the
// middle (down to kStatusDataShare of the row), and a message that still does not fit
// beside it goes on in `more`, a second line under both as wide as the row, whose end
// is cut only when the message needs more than two lines: a report keeps its start,
// where its fact is. `shortened` tells the bar to show the full texts on hover.
struct StatusTexts {
    std::string message, data;
    bool shortened = false;
    std::string more;  // the message's second line; empty when it fits on one
};
inline constexpr float kStatusDataShare = 0.35f;
StatusTexts fit_status_texts(std::string_view message, std::string_view data, float width, float between);

}  // namespace kova
