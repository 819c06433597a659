// Small drawing helpers shared by the panels: text styles, spacing, separators and
// figure rows.
#define IMGUI_DEFINE_MATH_OPERATORS
#include "ui/widgets.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "ui/contrast.hpp"
#include "ui/fonts.hpp"
#include "ui/theme_colours.hpp"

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

// The value text where ImGui's progress bar would put it (just after the fill, kept
// inside the bar, centred vertically), drawn twice: clipped to the filled part in one
// colour and to the empty part in the other.
void bar_value_text(std::string_view value, float filled) {
    if (value.empty()) return;
    const ImGuiStyle& style = ImGui::GetStyle();
    ImRect bar(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    bar.Expand(ImVec2(-style.FrameBorderSize, -style.FrameBorderSize));
    const float fill_end = ImLerp(bar.Min.x, bar.Max.x, filled);
    const ImVec2 size = ImGui::CalcTextSize(value.data(), value.data() + value.size());
    const ImVec2 at(ImClamp(fill_end + style.ItemSpacing.x, bar.Min.x, bar.Max.x - size.x - style.ItemInnerSpacing.x),
                    bar.Min.y);
    const BarTextColours colours = bar_text_colours(style);
    const ImRect on_fill(bar.Min, ImVec2(fill_end, bar.Max.y));
    const ImRect on_empty(ImVec2(fill_end, bar.Min.y), bar.Max);
    for (const auto& [clip, colour] : {std::pair{on_fill, colours.on_fill}, std::pair{on_empty, colours.on_empty}}) {
        if (clip.GetWidth() <= 0.0f) continue;
        ImGui::PushStyleColor(ImGuiCol_Text, colour);
        ImGui::RenderTextClipped(at, bar.Max, value.data(), value.data() + value.size(), &size, ImVec2(0.0f, 0.5f),
                                 &clip);
        ImGui::PopStyleColor();
    }
}

}  // namespace

void stat_row(std::string_view label, float fraction, std::string_view value_text) {
    const ImVec2 cell_min = ImGui::GetCursorScreenPos();
    const ImVec2 cell_size(pt(kStatLabelWidth), pt(kStatRowHeight));

    // The label, ended with an ellipsis when it is wider than its cell, clipped to the
    // cell and centred in it vertically.
    const std::string shown = ellipsized_end(label, cell_size.x);
    ImGui::PushClipRect(cell_min, cell_min + cell_size, true);
    ImGui::SetCursorScreenPos(
        ImVec2(cell_min.x, cell_min.y + std::floor((cell_size.y - ImGui::GetTextLineHeight()) * 0.5f)));
    text(shown);
    ImGui::PopClipRect();
    // The cell itself is the row's first item, exactly 92 × 18 points.
    ImGui::SetCursorScreenPos(cell_min);
    ImGui::Dummy(cell_size);
    if (shown.size() != label.size()) tooltip_on_hover(label);

    ImGui::SameLine();
    const float filled = std::isnan(fraction) ? 0.0f : std::clamp(fraction, 0.0f, 1.0f);
    // The bar draws no text of its own; the value goes on it in colours that stay
    // legible on the filled and on the empty part.
    // The bar in the theme's bar colours; a rim of track, where the theme has one, keeps
    // the edge of a full bar.
    const PanelColours colours = panel_colours(ImGui::GetStyle());
    ImGui::PushStyleColor(ImGuiCol_FrameBg, colours.bar_track);
    ImGui::PushStyleColor(ImGuiCol_PlotHistogram, colours.bar_fill);
    ImGui::PushStyleColor(ImGuiCol_Border, colours.bar_track);
    ImGui::PushStyleColor(ImGuiCol_BorderShadow, ImVec4(0.0f, 0.0f, 0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, pt(colours.bar_rim));
    ImGui::ProgressBar(filled, ImVec2(pt(kStatBarWidth), cell_size.y), "");
    bar_value_text(value_text, filled);
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(4);
}

BarTextColours bar_text_colours(const ImGuiStyle& style) {
    const ImVec4& text = style.Colors[ImGuiCol_Text];
    const ImVec4 panel = composite(style.Colors[ImGuiCol_WindowBg], ImVec4(0.0f, 0.0f, 0.0f, 1.0f));
    const PanelColours colours = panel_colours(style);
    const ImVec4 fill = composite(colours.bar_fill, panel);
    const ImVec4 empty = composite(colours.bar_track, panel);
    return {legible_text_colour(text, fill), legible_text_colour(text, empty)};
}

}  // namespace kova
