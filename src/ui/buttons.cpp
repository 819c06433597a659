#include "ui/buttons.hpp"

#include <cfloat>

#include <imgui.h>
#include <imgui_internal.h>

#include "ui/focus.hpp"

namespace kova {

namespace {

// Where and since when a settled button has been in its place, kept in the window's
// ImGui storage under keys derived from the button's ID.
struct ButtonPlace {
    ImGuiStorage& storage;
    ImGuiID id;

    ImGuiID key(const char* what) const { return ImHashStr(what, 0, id); }
    float get(const char* what, float fallback) const { return storage.GetFloat(key(what), fallback); }
    void set(const char* what, float value) { storage.SetFloat(key(what), value); }
};

// Notes the button's place in this update; the ImGui time since which it has had it.
double placed_since(ButtonPlace place, ImVec2 at) {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    const bool drawn_last_update = place.storage.GetInt(place.key("settled.frame"), -2) == g.FrameCount - 1;
    const bool same_place = drawn_last_update && place.get("settled.x", -FLT_MAX) == at.x &&
                            place.get("settled.y", -FLT_MAX) == at.y;
    place.storage.SetInt(place.key("settled.frame"), g.FrameCount);
    if (!same_place) {
        place.set("settled.x", at.x);
        place.set("settled.y", at.y);
        place.set("settled.since", static_cast<float>(g.Time));
    }
    return place.get("settled.since", 0.0f);
}

}  // namespace

bool focus_button(Controls& controls, const char* label, bool removes) {
    const bool pressed = ImGui::Button(label);
    focus_stop(controls, StopKind::Press, 0.0f, removes);
    return pressed;
}

bool settled_button(Controls& controls, const char* label, bool removes) {
    const bool pressed = focus_button(controls, label, removes);
    const double since = placed_since(ButtonPlace{*ImGui::GetStateStorage(), ImGui::GetItemID()}, ImGui::GetItemRectMin());
    if (!pressed) return false;
    // Enter on the focused button always acts; only a click is weighed.
    if (!ImGui::GetIO().MouseReleased[0]) return true;
    // The places the window opened with (the bars take their height in its first
    // updates) were not taken under the pointer, unless a press came before.
    const bool opened_with = since <= controls.first_update + controls.settle_seconds && since < controls.first_press;
    if (opened_with) return true;
    const Press& press = controls.latest_press;
    const bool settled_before_press = press.time - since >= controls.settle_seconds;
    const bool in_place_before_burst = since < press.burst_start;
    return settled_before_press && in_place_before_burst;
}

}  // namespace kova
