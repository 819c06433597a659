#include "ui/widgets.hpp"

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

void vertical_space(float points) { ImGui::Dummy(ImVec2(0.0f, pt(points))); }

}  // namespace kova
