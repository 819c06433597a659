/*
 * Queues pointer reports as they come and releases them to ImGui at most one button change per
 * update. The latest_ fields follow the newest report and give queued button events their
 * position; the fed_ fields hold what ImGui has seen and decide whether a queued change is real.
 */
#include "shell/pointer_events.hpp"

#include <imgui.h>

#include <algorithm>

namespace kova {

void PointerEvents::moved(float x, float y) {
    latest_x = x;
    latest_y = y;
    queue.push_back(PointerEvent{PointerEvent::Kind::Move, x, y});
}

void PointerEvents::left() {
    if (std::ranges::any_of(latest_down, [](bool down) { return down; })) return;
    moved(-FLT_MAX, -FLT_MAX);
}

void PointerEvents::button(int button, bool down) {
    if (button < 0 || button >= kPointerButtons) return;
    latest_down[static_cast<std::size_t>(button)] = down;
    queue.push_back(PointerEvent{PointerEvent::Kind::Button, latest_x, latest_y, button, down});
}

void PointerEvents::feed(ImGuiIO& io) {
    while (!queue.empty()) {
        const PointerEvent event = queue.front();
        queue.pop_front();
        fed_x = event.x;
        fed_y = event.y;
        if (event.kind == PointerEvent::Kind::Move) continue;
        bool& down = fed_down[static_cast<std::size_t>(event.button)];
        // Down, down, up takes two updates, not three: the repeated press is skipped and the loop
        // goes on to the release.
        if (down == event.down) continue;  // no change: only its position counts
        down = event.down;
        break;
    }
    io.MousePos = ImVec2(fed_x, fed_y);
    for (int b = 0; b < kPointerButtons; ++b) io.MouseDown[b] = fed_down[static_cast<std::size_t>(b)];
}

}  // namespace kova
