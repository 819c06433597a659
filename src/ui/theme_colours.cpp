// The panels' colours in both themes.
#include "ui/theme_colours.hpp"

#include "ui/contrast.hpp"

namespace kova {

namespace {

ImVec4 rgb(int r, int g, int b) { return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f); }

// Dark theme: the track is lifted off the near-black panel (3.1 : 1) and stays dark
// enough under the yellow fill (3.1 : 1); the fill keeps its colour.
const PanelColours kDark{rgb(78, 100, 128), rgb(230, 179, 0), 0.0f, rgb(66, 150, 250)};
// Light theme: a grey track on the light panel (3.7 : 1) under a pale amber fill (3.5 : 1),
// which is as light as the panel itself, so a rim of track keeps a full bar's edge.
const PanelColours kLight{rgb(124, 124, 124), rgb(255, 236, 160), 1.0f, rgb(0, 90, 200)};

}  // namespace

void use_theme_colours(ImGuiStyle& style, bool light) {
    if (light) {
        ImGui::StyleColorsLight(&style);
        // A grey outline round every button, field and slider track (3.8 : 1 on the
        // panel), a grab that stands out from the white track (3.7 : 1) and a selected
        // mode that stands out from the bar (3.4 : 1), each keeping black text at
        // 4.5 : 1 or more.
        style.Colors[ImGuiCol_Border] = rgb(122, 122, 122);
        style.Colors[ImGuiCol_SliderGrab] = rgb(61, 133, 224);
        style.Colors[ImGuiCol_SliderGrabActive] = rgb(40, 105, 200);
        style.Colors[ImGuiCol_Header] = rgb(90, 130, 190);
    } else {
        ImGui::StyleColorsDark(&style);
        // The outline lifted off the near-black panel; the selected mode in a blue that
        // stands out from the bar and keeps white text at 4.5 : 1 or more.
        style.Colors[ImGuiCol_Border] = rgb(125, 125, 135);
        style.Colors[ImGuiCol_Header] = rgb(45, 105, 180);
    }
    // The outline is drawn inside each frame, so nothing moves; set once, so that the
    // interface scale applied after the first call keeps its width.
    if (style.FrameBorderSize == 0.0f) style.FrameBorderSize = 1.0f;
    // The panels draw the focus ring themselves, the same around every kind of control.
    style.Colors[ImGuiCol_NavHighlight].w = 0.0f;
}

bool is_light_theme(const ImGuiStyle& style) {
    return relative_luminance(composite(style.Colors[ImGuiCol_WindowBg], ImVec4(0, 0, 0, 1))) > 0.5f;
}

PanelColours panel_colours(const ImGuiStyle& style) { return is_light_theme(style) ? kLight : kDark; }

}  // namespace kova
