// Small drawing helpers shared by the panels: text styles, spacing and separators.
#include "ui/widgets.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "ui/focus.hpp"
#include "ui/fonts.hpp"

namespace kova {

float pt(float points) { return points * ui_scale(); }

void text(std::string_view s) {
    if (s.empty()) s = "";
    ImGui::TextUnformatted(s.data(), s.data() + s.size());
}

void heading(std::string_view s) {
    ImGui::PushFont(heading_font());
    text(s);
    ImGui::PopFont();
}

void small_text(std::string_view s) {
    ImGui::PushFont(small_font());
    text(s);
    ImGui::PopFont();
}

void vertical_separator() { ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical); }

void vertical_space(float points) {
    // The spacer is an item of its own, so the item spacing after it would count twice.
    const float extra = pt(points) - ImGui::GetStyle().ItemSpacing.y;
    ImGui::Dummy(ImVec2(0.0f, std::max(0.0f, extra)));
}

namespace {

// Byte offsets of the character starts of a UTF-8 text, then its length.
std::vector<std::size_t> character_bounds(std::string_view s) {
    std::vector<std::size_t> bounds;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) bounds.push_back(i);
    }
    bounds.push_back(s.size());
    return bounds;
}

float width_of(std::string_view s) { return ImGui::CalcTextSize(s.data(), s.data() + s.size()).x; }

// The ellipsis character when the current font has it, else three dots.
std::string_view ellipsis() {
    const ImFont* font = ImGui::GetFont();
    return font != nullptr && font->FindGlyphNoFallback(0x2026) != nullptr ? "\xE2\x80\xA6" : "...";
}

// The text that keeps `kept` of the characters of `s` around an ellipsis, for the largest
// `kept` whose text fits into max_width (widths grow with `kept`).
template <typename Keep>
std::string fitted(std::string_view s, float max_width, Keep keep) {
    if (width_of(s) <= max_width) return std::string(s);
    const std::vector<std::size_t> bounds = character_bounds(s);
    std::size_t fits = 0, too_many = bounds.size() - 1;
    while (too_many - fits > 1) {
        const std::size_t mid = (fits + too_many) / 2;
        if (width_of(keep(bounds, mid)) <= max_width) fits = mid;
        else too_many = mid;
    }
    return keep(bounds, fits);
}

}  // namespace

std::string ellipsized_end(std::string_view s, float max_width) {
    return fitted(s, max_width, [s](const std::vector<std::size_t>& bounds, std::size_t kept) {
        return std::string(s.substr(0, bounds[kept])) + std::string(ellipsis());
    });
}

std::string shortened_in_middle(std::string_view s, float max_width) {
    return fitted(s, max_width, [s](const std::vector<std::size_t>& bounds, std::size_t kept) {
        const std::size_t characters = bounds.size() - 1;
        const std::size_t head = bounds[(kept + 1) / 2];
        const std::size_t tail = bounds[characters - kept / 2];
        return std::string(s.substr(0, head)) + std::string(ellipsis()) + std::string(s.substr(tail));
    });
}

void tooltip_on_hover(std::string_view s) {
    if (!ImGui::IsItemHovered()) return;
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(ImGui::GetMainViewport()->WorkSize.x * 0.6f);
    text(s);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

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

float settle_seconds_for(float double_click_seconds) {
    return double_click_seconds > kMinSettleSeconds ? double_click_seconds : kMinSettleSeconds;
}

bool focus_button(Controls& controls, const char* label) {
    const bool pressed = ImGui::Button(label);
    focus_stop(controls);
    return pressed;
}

bool settled_button(Controls& controls, const char* label) {
    const bool pressed = focus_button(controls, label);
    const double since = placed_since(ButtonPlace{*ImGui::GetStateStorage(), ImGui::GetItemID()}, ImGui::GetItemRectMin());
    if (!pressed) return false;
    const ImGuiIO& io = ImGui::GetIO();
    const Press& latest = controls.latest_press;
    const Press& previous = controls.previous_press;
    const ImVec2 moved(latest.at.x - previous.at.x, latest.at.y - previous.at.y);
    const bool quick_second_press = io.MouseReleased[0] && latest.time - previous.time < controls.settle_seconds &&
                                    moved.x * moved.x + moved.y * moved.y <=
                                        io.MouseDoubleClickMaxDist * io.MouseDoubleClickMaxDist;
    return !(quick_second_press && since > latest.time - controls.settle_seconds);
}

}  // namespace kova
