// Keyboard focus across the panels: the focus order, Tab, Escape and the focus ring.
#define IMGUI_DEFINE_MATH_OPERATORS
#include "ui/focus.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "ui/theme_colours.hpp"
#include "ui/widgets.hpp"

namespace kova {

namespace {

// The ring lies this far outside the control, this thick, in points.
constexpr float kRingGap = 2.0f;
constexpr float kRingWidth = 2.0f;

// The stops in focus order: by panel in reading order, then as laid out.
std::vector<FocusStop> focus_order(const std::vector<FocusStop>& stops) {
    std::vector<FocusStop> order = stops;
    std::stable_sort(order.begin(), order.end(), [](const FocusStop& a, const FocusStop& b) { return a.panel < b.panel; });
    return order;
}

int index_of(const std::vector<FocusStop>& order, ImGuiID id) {
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (order[i].id == id) return static_cast<int>(i);
    }
    return -1;
}

// Gives the keyboard focus to `stop` as the toolkit's own navigation would: its window
// becomes the focused one, the control the navigated one with its ring showing, and
// a slider or text field is activated in the next update.
void give_focus(const FocusStop& stop) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    if (g.ActiveId != 0 && g.ActiveId != stop.id) ImGui::ClearActiveID();
    ImGui::FocusWindow(stop.window);
    g.NavId = stop.id;
    g.NavLayer = ImGuiNavLayer_Main;
    g.NavFocusScopeId = stop.scope;
    g.NavIdIsAlive = true;
    g.NavInputSource = ImGuiInputSource_Keyboard;
    const ImRect rect(stop.min, stop.max);
    stop.window->NavLastIds[ImGuiNavLayer_Main] = stop.id;
    stop.window->NavRectRel[ImGuiNavLayer_Main] = ImGui::WindowRectAbsToRel(stop.window, rect);
    g.NavDisableHighlight = false;
    g.NavDisableMouseHover = true;
    ImGui::ScrollToRect(stop.window, rect, ImGuiScrollFlags_KeepVisibleEdgeY);
    if (stop.kind == StopKind::TextField) {
        g.NavNextActivateId = stop.id;
        g.NavNextActivateFlags = ImGuiActivateFlags_PreferInput | ImGuiActivateFlags_TryToPreserveState;
    } else if (stop.kind == StopKind::Slider) {
        g.NavNextActivateId = stop.id;
        g.NavNextActivateFlags = ImGuiActivateFlags_None;
    }
}

// The stop that holds the focus: the one wearing the ring, or a name field being typed
// into; -1 when none does (a click leaves no ring and gives no control the focus).
int focused_index(const std::vector<FocusStop>& order) {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    if (g.NavId != 0 && !g.NavDisableHighlight) return index_of(order, g.NavId);
    const int active = g.ActiveId != 0 ? index_of(order, g.ActiveId) : -1;
    return active >= 0 && order[static_cast<std::size_t>(active)].kind == StopKind::TextField ? active : -1;
}

// The stop at `place` in the order when it removes nothing, else the nearest such stop
// before it, else after it; nothing when every stop removes something.
const FocusStop* harmless_near(const std::vector<FocusStop>& order, std::size_t place) {
    for (std::size_t i = place + 1; i-- > 0;) {
        if (!order[i].removes) return &order[i];
    }
    for (std::size_t i = place + 1; i < order.size(); ++i) {
        if (!order[i].removes) return &order[i];
    }
    return nullptr;
}

void draw_focus_ring(const FocusStop& stop) {
    const float gap = pt(kRingGap) + pt(kRingWidth) * 0.5f;
    ImDrawList* draw = ImGui::GetForegroundDrawList();
    // Over everything else, but only inside the control's own panel.
    draw->PushClipRect(stop.window->Pos, stop.window->Pos + stop.window->Size, false);
    draw->AddRect(stop.min - ImVec2(gap, gap), stop.max + ImVec2(gap, gap),
                  ImGui::ColorConvertFloat4ToU32(panel_colours(ImGui::GetStyle()).focus_ring), pt(4.0f), 0,
                  pt(kRingWidth));
    draw->PopClipRect();
}

}  // namespace

void use_keyboard_navigation(ImGuiIO& io) {
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    io.KeyMap[ImGuiKey_Space] = io.KeyMap[ImGuiKey_Enter];
    io.KeyMap[ImGuiKey_Tab] = -1;
    io.KeyMap[ImGuiKey_Escape] = -1;
}

void begin_controls(Controls& controls) {
    const ImGuiIO& io = ImGui::GetIO();
    if (controls.first_update < 0.0) controls.first_update = ImGui::GetTime();
    if (io.MouseClicked[0]) {
        const double time = io.MouseClickedTime[0];
        controls.first_press = std::min(controls.first_press, time);
        const Press& before = controls.latest_press;
        const bool same_burst = time - before.time < controls.settle_seconds;
        controls.previous_press = before;
        controls.latest_press = Press{time, io.MouseClickedPos[0], same_burst ? before.burst_start : time};
    }
    controls.stops.clear();
    controls.panel = 0;
    if (controls.keys.escape > 0) {
        ImGuiContext& g = *ImGui::GetCurrentContext();
        if (g.ActiveId != 0) ImGui::ClearActiveID();
        g.NavId = 0;
        g.NavFocusScopeId = 0;
        if (g.NavWindow != nullptr) g.NavWindow->NavLastIds[ImGuiNavLayer_Main] = 0;
        controls.handover = 0;
    }
}

void end_controls(Controls& controls) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    const std::vector<FocusStop> order = focus_order(controls.stops);
    const int steps = controls.keys.forward - controls.keys.backward;
    const int size = static_cast<int>(order.size());
    if (size > 0 && steps != 0) {
        const int current = focused_index(order);
        const int start = current >= 0 ? current : (steps > 0 ? -1 : 0);
        give_focus(order[static_cast<std::size_t>(((start + steps) % size + size) % size)]);
    } else if (size > 0 && g.NavId != 0 && !g.NavDisableHighlight && index_of(order, g.NavId) < 0 &&
               controls.handover == 0) {
        // The focused control went away (a viewer's row was forgotten): the focus goes to
        // the control now at its place in the order, or the nearest before it, that
        // removes nothing, so that Enter, Enter does not remove one row after another.
        const auto was = std::find(controls.last_order.begin(), controls.last_order.end(), g.NavId);
        if (was != controls.last_order.end()) {
            const std::size_t place = std::min<std::size_t>(
                static_cast<std::size_t>(was - controls.last_order.begin()), order.size() - 1);
            if (const FocusStop* harmless = harmless_near(order, place)) give_focus(*harmless);
        }
    }
    controls.last_order.clear();
    for (const FocusStop& stop : order) controls.last_order.push_back(stop.id);
    if (!controls.handover_new) controls.handover = 0;
    controls.handover_new = false;
}

void focus_stop(Controls& controls, StopKind kind, float outset, bool removes) {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    ImGuiWindow* window = g.CurrentWindow;
    const ImVec2 around(pt(outset), pt(outset));
    const FocusStop stop{g.LastItemData.ID, window, g.LastItemData.Rect.Min - around, g.LastItemData.Rect.Max + around,
                         window->DC.NavFocusScopeIdCurrent, kind, controls.panel, removes};
    if (stop.id == 0) return;
    controls.stops.push_back(stop);
    if (controls.handover == stop.id) {
        controls.handover = 0;
        give_focus(stop);
    }
    if (has_keyboard_focus()) {
        draw_focus_ring(stop);
        // A focused slider always takes the arrow keys; Enter or a click may have let it go.
        if (kind == StopKind::Slider && g.ActiveId != stop.id) ImGui::ActivateItem(stop.id);
    }
}

bool has_keyboard_focus() {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    return g.NavId != 0 && g.NavId == g.LastItemData.ID && !g.NavDisableHighlight && g.NavWindow == g.CurrentWindow;
}

void hand_focus_to(Controls& controls, const char* label) {
    if (!has_keyboard_focus()) return;
    controls.handover = ImGui::GetID(label);
    controls.handover_new = true;
}

}  // namespace kova
