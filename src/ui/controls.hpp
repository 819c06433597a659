// What the panels keep from one update to the next besides the App, and what the window
// tells them: how long a control that appeared under the pointer waits before it acts,
// the keys that move the keyboard focus, and the focus order of the update being laid
// out. The shell owns one for the run and hands it to every update.
#pragma once

#include <vector>

#include <imgui.h>

struct ImGuiWindow;

namespace kova {

// The least settle time, whatever the system's double-click time.
inline constexpr float kMinSettleSeconds = 0.5f;

// The settle time for the system's double-click time: that time, never below
// kMinSettleSeconds (a time that is not positive gives the least).
inline float settle_seconds_for(float double_click_seconds) {
    return double_click_seconds > kMinSettleSeconds ? double_click_seconds : kMinSettleSeconds;
}

// The keys of one update that move or drop the keyboard focus: Tab, Shift+Tab and
// Escape presses (auto-repeats count like presses).
struct FocusKeys {
    int forward = 0;
    int backward = 0;
    int escape = 0;
};

// What a focus stop does when it receives the focus: a button-like control waits for
// Enter; a slider takes the arrow keys at once; a text field starts taking typing.
enum class StopKind { Press, Slider, TextField };

// One control in the focus order, as laid out in this update.
struct FocusStop {
    ImGuiID id = 0;
    ImGuiWindow* window = nullptr;
    ImVec2 min, max;      // the control's rectangle on the screen
    ImGuiID scope = 0;    // the toolkit's focus scope it was laid out in
    StopKind kind = StopKind::Press;
    int panel = 0;        // reading-order rank of its panel
    bool removes = false; // pressing it removes something (a viewer's Forget)
};

// A press of the primary mouse button: when (ImGui time) and where, and when the run of
// presses it belongs to began. A run is a burst of presses each less than the settle
// time after the one before; a pause of the settle time or more starts a new one.
struct Press {
    double time = -1e30;
    ImVec2 at;
    double burst_start = -1e30;
};

struct Controls {
    float settle_seconds = kMinSettleSeconds;
    float double_click_seconds = 0.4f;  // the desktop's, as the window last read it
    FocusKeys keys;  // this update's

    // The two latest presses of the primary button, the latest first.
    Press latest_press, previous_press;
    // The press of the latest click on the picture that counted as a like: a second
    // press soon after it is the second half of a double click.
    double picture_like_press = -1e30;
    // When (ImGui time) the panels were first laid out, and the run's first press.
    double first_update = -1.0;
    double first_press = 1e30;

    std::vector<FocusStop> stops;     // this update's, in layout order
    std::vector<ImGuiID> last_order;  // the previous update's stops, in focus order
    ImGuiID handover = 0;             // takes the focus when it is laid out
    bool handover_new = false;        // the handover was asked for in this update
    int panel = 0;                    // reading-order rank of the panel being laid out
};

}  // namespace kova
