// The pointer as the window system reported it, handed to ImGui in order. ImGui 1.86
// reads the pointer once per update, so a press, a release and a move that arrive
// between two updates would all count at the last position. Here every button change
// reaches ImGui in an update of its own, at the position the pointer had when the
// button changed.
#pragma once

#include <array>
#include <cfloat>
#include <deque>

struct ImGuiIO;

namespace kova {

inline constexpr int kPointerButtons = 5;

struct PointerEvent {
    enum class Kind { Move, Button };
    Kind kind = Kind::Move;
    float x = -FLT_MAX, y = -FLT_MAX;  // -FLT_MAX: the pointer is not over the window
    int button = 0;
    bool down = false;
};

struct PointerEvents {
    std::deque<PointerEvent> queue;                // not yet handed to ImGui, oldest first
    float latest_x = -FLT_MAX, latest_y = -FLT_MAX;  // the newest position reported
    std::array<bool, kPointerButtons> latest_down{};
    float fed_x = -FLT_MAX, fed_y = -FLT_MAX;      // what ImGui was last given
    std::array<bool, kPointerButtons> fed_down{};

    // The pointer moved to (x, y) in window coordinates.
    void moved(float x, float y);
    // The pointer left the window. While a button is held the window keeps receiving
    // the pointer's moves, so its position stays known.
    void left();
    // A button went down or up at the newest position. Buttons beyond the fifth are
    // ignored, as ImGui does.
    void button(int button, bool down);

    // One update's share: every move up to the next button change, then that change
    // (at its own position), and nothing after it; later events wait for the next
    // update. Writes io.MousePos and io.MouseDown.
    void feed(ImGuiIO& io);

    // Whether events are waiting for a later update.
    bool pending() const { return !queue.empty(); }
};

}  // namespace kova
