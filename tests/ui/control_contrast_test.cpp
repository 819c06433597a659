// Every control stands out from what surrounds it, measured on the pixels the real
// panels draw in both themes: the edge of each button, of the slider's track and of the
// name field (empty and filled) against the panel, the slider's grab against its track,
// and the selected mode against the top bar.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ui/contrast.hpp"
#include "raster.hpp"
#include "ui_fixture.hpp"

namespace kova::test {
namespace {

const ImVec4 kClear(9 / 255.0f, 9 / 255.0f, 9 / 255.0f, 1.0f);

struct ThemeCase {
    const char* name;
    bool light;
};

// The strongest contrast against `around` of the pixels [from, to) of row `y`.
float strongest(const Pixels& pixels, int from, int to, int y, const ImVec4& around) {
    float best = 1.0f;
    for (int x = from; x < to; ++x) best = std::max(best, contrast_ratio(pixels.at(x, y), around));
    return best;
}

struct ControlContrastTest : PanelTest, testing::WithParamInterface<ThemeCase> {
    // The edge of the control: its two outermost columns on its left side, halfway
    // down, against the panel three pixels to its left.
    float edge(const Pixels& pixels, const ImRect& r) {
        const int y = static_cast<int>(std::floor(r.GetCenter().y));
        const int x = static_cast<int>(r.Min.x);
        return strongest(pixels, x, x + 2, y, pixels.at(x - 3, y));
    }
};

TEST_P(ControlContrastTest, EveryControlsEdgeReachesThreeToOne) {
    use_theme_colours(ImGui::GetStyle(), GetParam().light);
    ui.frame(app);
    ASSERT_TRUE(click_left("Enable Local Learning"));
    ASSERT_TRUE(click_left("Like"));
    app.panel.enroll_name = "Kim";
    ASSERT_TRUE(click_left("Enroll Current Session"));
    const std::string viewer = app.identity.viewers.book().users.at(0).user_id;
    app.panel.scene_seconds = 1.0f;  // the slider's grab at the start of its track

    struct Control {
        const char* window;
        std::string label;
        std::optional<std::string> scope;
    };
    const std::vector<Control> buttons = {
        {kLeftPanelWindow, "Like", {}},         {kLeftPanelWindow, "Skip", {}},
        {kLeftPanelWindow, "Pause", {}},        {kLeftPanelWindow, "Export", {}},
        {kLeftPanelWindow, "Delete Local Data", {}}, {kLeftPanelWindow, "Enroll Current Session", {}},
        {kRightPanelWindow, "Forget", viewer},  {kLeftPanelWindow, "scene seconds", {}},
        {kLeftPanelWindow, "##enroll_name", {}},
    };
    for (const bool empty_name : {false, true}) {
        app.panel.enroll_name = empty_name ? "" : "Kim";
        std::vector<std::pair<std::string, ImRect>> rects;
        for (const Control& c : buttons) {
            const auto r = ui.rect_of(app, c.window, c.label, c.scope);
            ASSERT_TRUE(r) << c.label;
            rects.emplace_back(c.label, *r);
        }
        const auto tab = ui.rect_of(app, kTopBarWindow, "Cold Start");
        ASSERT_TRUE(tab);
        ui.frame(app);
        const Pixels pixels = rasterise(kClear);

        for (const auto& [label, r] : rects) {
            SCOPED_TRACE(label + (empty_name ? " (empty name field)" : ""));
            const float ratio = edge(pixels, r);
            EXPECT_GE(ratio, kMinControlContrast);
            std::printf("%s theme: %s edge %.2f\n", GetParam().name, label.c_str(), ratio);
        }

        // The grab, inside the track at its start, against the track just after it.
        const ImRect& slider = std::find_if(rects.begin(), rects.end(), [](const auto& p) {
                                   return p.first == "scene seconds";
                               })->second;
        const ImGuiStyle& style = ImGui::GetStyle();
        const int y = static_cast<int>(std::floor(slider.GetCenter().y));
        const float grab_from = slider.Min.x + 2.0f;  // the toolkit insets the grab by 2 pixels
        const ImVec4 grab = pixels.at(static_cast<int>(grab_from + style.GrabMinSize * 0.5f), y);
        const ImVec4 track = pixels.at(static_cast<int>(grab_from + style.GrabMinSize + 3.0f), y);
        EXPECT_GE(contrast_ratio(grab, track), kMinControlContrast) << "the slider's grab on its track";
        std::printf("%s theme: slider grab on track %.2f\n", GetParam().name, contrast_ratio(grab, track));

        // The selected mode: its highlight, just inside its corner, against the bar.
        const int ty = static_cast<int>(std::floor(tab->Min.y)) + 1;
        const float selected = contrast_ratio(pixels.at(static_cast<int>(tab->Min.x) + 1, ty),
                                              pixels.at(static_cast<int>(tab->Min.x) - 3, ty));
        EXPECT_GE(selected, kMinControlContrast) << "the selected mode";
        std::printf("%s theme: selected mode %.2f\n", GetParam().name, selected);
    }
}

INSTANTIATE_TEST_SUITE_P(Themes, ControlContrastTest,
                         testing::Values(ThemeCase{"dark", false}, ThemeCase{"light", true}),
                         [](const testing::TestParamInfo<ThemeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kova::test
