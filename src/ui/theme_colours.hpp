// The panels' colours in the dark and the light theme: the toolkit's own style colours,
// and the few the panels draw with themselves (the figure bars and the focus ring),
// chosen so that every control stands out from what is around it.
#pragma once

#include <imgui.h>

namespace kova {

// The least contrast ratio between a control's parts and what is next to them.
inline constexpr float kMinControlContrast = 3.0f;

// The toolkit's colours of the light or the dark theme, as the panels use them.
void use_theme_colours(ImGuiStyle& style, bool light);

// The colours the panels draw with themselves, for one theme.
struct PanelColours {
    ImVec4 bar_track;   // the empty part of a figure bar
    ImVec4 bar_fill;    // its filled part
    float bar_rim = 0;  // points of track kept around the fill, so a full bar keeps its edge
    ImVec4 focus_ring;  // the ring around the control that holds the keyboard focus
};

// Whether `style` holds a light theme (its panel colour is light).
bool is_light_theme(const ImGuiStyle& style);

// The colours of the theme `style` holds.
PanelColours panel_colours(const ImGuiStyle& style);

}  // namespace kova
