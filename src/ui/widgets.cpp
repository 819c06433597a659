// Small drawing helpers shared by the panels: text styles, spacing and separators.
#include "ui/widgets.hpp"

#include <algorithm>

#include <imgui.h>
#include <imgui_internal.h>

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

}  // namespace kova
