// Text that stays legible: the contrast of the bar values in both themes, and texts
// shortened to fit with an ellipsis at the end or in the middle.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "raster.hpp"
#include "ui/contrast.hpp"
#include "ui/headless.hpp"
#include "ui/panels.hpp"
#include "ui/theme_colours.hpp"
#include "ui/widgets.hpp"
#include "ui_fixture.hpp"

namespace kova::test {
namespace {

const ImVec4 kBlack(0, 0, 0, 1), kWhite(1, 1, 1, 1);

TEST(Contrast, MatchesTheWcagRatios) {
    EXPECT_NEAR(contrast_ratio(kBlack, kWhite), 21.0f, 1e-4f);
    EXPECT_NEAR(contrast_ratio(kWhite, kWhite), 1.0f, 1e-6f);
    // White on the dark theme's bar fill (230, 179, 0), as measured on screen.
    EXPECT_NEAR(contrast_ratio(kWhite, ImVec4(230 / 255.0f, 179 / 255.0f, 0, 1)), 1.94f, 0.01f);
    const ImVec4 half = composite(ImVec4(1, 1, 1, 0.5f), kBlack);
    EXPECT_FLOAT_EQ(half.x, 0.5f);
    EXPECT_FLOAT_EQ(half.w, 1.0f);
}

TEST(BarValueText, ReachesFourAndAHalfToOneOnTheFillAndTheEmptyBarInBothThemes) {
    struct Case {
        const char* theme;
        void (*colours)(ImGuiStyle*);
    };
    for (const Case c : {Case{"dark", ImGui::StyleColorsDark}, Case{"light", ImGui::StyleColorsLight}}) {
        SCOPED_TRACE(c.theme);
        ImGuiStyle style;
        c.colours(&style);
        // The panel over the window's near-black clear colour, the bar over the panel.
        const ImVec4 panel = composite(style.Colors[ImGuiCol_WindowBg], ImVec4(9 / 255.0f, 9 / 255.0f, 9 / 255.0f, 1));
        const ImVec4 fill = composite(style.Colors[ImGuiCol_PlotHistogram], panel);
        const ImVec4 empty = composite(style.Colors[ImGuiCol_FrameBg], panel);
        const BarTextColours text = bar_text_colours(style);
        EXPECT_GE(contrast_ratio(text.on_fill, fill), kMinTextContrast);
        EXPECT_GE(contrast_ratio(text.on_empty, empty), kMinTextContrast);
    }
}

TEST(BarValueText, KeepsTheThemesTextColourWhereItIsLegible) {
    ImGuiStyle light;
    ImGui::StyleColorsLight(&light);
    const BarTextColours on_light = bar_text_colours(light);
    EXPECT_EQ(on_light.on_fill.x, light.Colors[ImGuiCol_Text].x);
    EXPECT_EQ(on_light.on_empty.x, light.Colors[ImGuiCol_Text].x);
    ImGuiStyle dark;
    ImGui::StyleColorsDark(&dark);
    EXPECT_EQ(bar_text_colours(dark).on_empty.x, dark.Colors[ImGuiCol_Text].x);
}

std::vector<std::uint8_t> inter_font() {
    std::ifstream in("/usr/share/fonts/opentype/inter/Inter-Regular.otf", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Measures texts in the body font of a headless context, inside one ImGui frame.
struct FittedTextTest : testing::Test {
    std::vector<std::uint8_t> font = inter_font();
    HeadlessUi ui{ImVec2(1100, 720), font};
    void SetUp() override {
        ASSERT_FALSE(font.empty());
        ImGui::NewFrame();
    }
    void TearDown() override { ImGui::EndFrame(); }
    static float width(const std::string& s) { return ImGui::CalcTextSize(s.c_str()).x; }
};

const std::string kEllipsis = "\xE2\x80\xA6";

bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }
bool ends_with(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}
bool is_character_start(const std::string& s, std::size_t at) {
    return at >= s.size() || (static_cast<unsigned char>(s[at]) & 0xC0) != 0x80;
}

TEST_F(FittedTextTest, AnEllipsisEndsATextTooWideAndCutsNoCharacter) {
    EXPECT_EQ(ellipsized_end("unknown", 92.0f), "unknown");
    for (const std::string& text : {std::string("palette_warmth"), std::string("Żółć Ługowska-Świętochowska")}) {
        SCOPED_TRACE(text);
        const std::string shown = ellipsized_end(text, 60.0f);
        ASSERT_TRUE(ends_with(shown, kEllipsis)) << shown;
        const std::string kept = shown.substr(0, shown.size() - kEllipsis.size());
        EXPECT_TRUE(starts_with(text, kept));
        EXPECT_TRUE(is_character_start(text, kept.size()));
        EXPECT_LE(width(shown), 60.0f);
        // As much as fits: one more character would not.
        const std::size_t next = kept.size() + 1 + (is_character_start(text, kept.size() + 1) ? 0 : 1);
        EXPECT_GT(width(text.substr(0, next) + kEllipsis), 60.0f);
    }
    EXPECT_EQ(ellipsized_end("Wide", 1.0f), kEllipsis);
}

TEST_F(FittedTextTest, ShorteningInTheMiddleKeepsBothEnds) {
    const std::string path = "data /home/somebody/.local/share/KOVA";
    EXPECT_EQ(shortened_in_middle(path, 1000.0f), path);
    const std::string shown = shortened_in_middle(path, 120.0f);
    const std::size_t cut = shown.find(kEllipsis);
    ASSERT_NE(cut, std::string::npos) << shown;
    EXPECT_TRUE(starts_with(path, shown.substr(0, cut)));
    EXPECT_TRUE(ends_with(path, shown.substr(cut + kEllipsis.size())));
    EXPECT_TRUE(ends_with(shown, "KOVA")) << shown;
    EXPECT_LE(width(shown), 120.0f);
}

TEST_F(FittedTextTest, TheStatusBarShortensThePathFirstAndKeepsTheEndOfAReport) {
    const std::string data = "data /home/somebody/.local/share/KOVA";
    const std::string report = "Storage unavailable: open SQLite: unable to open database file.";
    const float both = width(report) + 9.0f + width(data);

    const StatusTexts roomy = fit_status_texts(report, data, both + 1.0f, 9.0f);
    EXPECT_EQ(roomy.message, report);
    EXPECT_EQ(roomy.data, data);
    EXPECT_FALSE(roomy.shortened);

    // Only the path gives way while the report still fits beside its least share.
    const StatusTexts tight = fit_status_texts(report, data, both - 40.0f, 9.0f);
    EXPECT_EQ(tight.message, report);
    EXPECT_NE(tight.data, data);
    EXPECT_TRUE(ends_with(tight.data, "KOVA"));
    EXPECT_TRUE(tight.shortened);

    // Then the report goes on on a second line, keeping its start and its cause.
    const float narrow = width(report) * 0.8f;
    const StatusTexts cramped = fit_status_texts(report, data, narrow, 9.0f);
    EXPECT_TRUE(starts_with(cramped.message, "Storage"));
    EXPECT_TRUE(ends_with(cramped.more, "database file.")) << cramped.more;
    EXPECT_EQ(cramped.message + " " + cramped.more, report);
    EXPECT_TRUE(starts_with(cramped.data, "data /"));
    EXPECT_LE(width(cramped.message) + 9.0f + width(cramped.data), narrow);
    EXPECT_LE(width(cramped.more), narrow);
}

// A report that does not fit beside the path goes onto two lines rather than losing
// its middle: the count of a busy report and the "damaged" of a damaged one stay;
// only a report longer than two lines loses its end.
TEST_F(FittedTextTest, TheStatusBarWrapsALongReportOntoTwoLines) {
    const std::string data = "data /home/somebody/.local/share/KOVA";
    struct Case {
        std::string report;
        float share;                    // of the report's width that the row has
        std::vector<std::string> kept;  // texts that must stay whole
        bool cut;                       // whether the end goes
    };
    const std::vector<Case> cases = {
        {"The database is busy in another program; 11 rows are waiting to be written.", 0.7f,
         {"The database is busy", "11 rows are waiting to be written."}, false},
        {"Storage unavailable: check database: kova.sqlite3 is damaged and is left as it is: *** in database main "
         "*** Tree 5 page 5 cell 0: 2nd reference to page 9; Tree 5 page 5: btreeInitPage() returns error code 11",
         0.3f, {"Storage unavailable: check database: kova.sqlite3 is damaged"}, true},
        {"Deleted_rows_cleared_from_the_write-ahead_log_too_with_no_space_in_it_at_all_anywhere_to_wrap.", 0.7f,
         {"Deleted_rows"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        const float row = width(c.report) * c.share;
        const StatusTexts shown = fit_status_texts(c.report, data, row, 9.0f);
        EXPECT_TRUE(shown.shortened);
        ASSERT_FALSE(shown.more.empty()) << shown.message;
        EXPECT_EQ(shown.more.find(kEllipsis) != std::string::npos, c.cut) << shown.more;
        // Nothing is lost but a cut end: the lines are the report, broken at a space or,
        // for a word longer than the line, inside it.
        const std::string spaced = shown.message + " " + shown.more, joined = shown.message + shown.more;
        if (!c.cut) EXPECT_TRUE(spaced == c.report || joined == c.report) << shown.message << " / " << shown.more;
        EXPECT_TRUE(starts_with(c.report, shown.message));
        for (const std::string& kept : c.kept) {
            EXPECT_TRUE(spaced.find(kept) != std::string::npos || joined.find(kept) != std::string::npos) << kept;
        }
        EXPECT_LE(width(shown.message) + 9.0f + width(shown.data), row);
        EXPECT_LE(width(shown.more), row);
    }
}

// The window's clear colour, under the panels.
const ImVec4 kClear(9 / 255.0f, 9 / 255.0f, 9 / 255.0f, 1.0f);

// The strongest contrast against `background` of any pixel in [min, max).
float strongest_contrast(const Pixels& pixels, ImVec2 min, ImVec2 max, const ImVec4& background) {
    float best = 1.0f;
    for (int y = static_cast<int>(min.y); y < static_cast<int>(max.y); ++y) {
        for (int x = static_cast<int>(min.x); x < static_cast<int>(max.x); ++x) {
            best = std::max(best, contrast_ratio(pixels.at(x, y), background));
        }
    }
    return best;
}

struct ThemeCase {
    const char* name;
    bool light;
};
const ThemeCase kThemes[] = {{"dark", false}, {"light", true}};

TEST(DrawnContrast, BarsAndTheirTextStandOutInBothThemes) {
    const std::vector<std::uint8_t> font = inter_font();
    ASSERT_FALSE(font.empty());
    for (const ThemeCase& theme : kThemes) {
        SCOPED_TRACE(theme.name);
        HeadlessUi ui(ImVec2(300, 100), font);
        use_theme_colours(ImGui::GetStyle(), theme.light);
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(300, 100));
        ImGui::Begin("figures", nullptr, ImGuiWindowFlags_NoDecoration);
        const ImVec2 label_at = ImGui::GetCursorScreenPos();
        auto row = [](const char* label, float fraction, const char* value) {
            stat_row(label, fraction, value);
            return ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        };
        const ImRect empty = row("likes", 0.0f, "0%");
        const ImRect half = row("like rate", 0.5f, "50%");
        const ImRect full = row("frames", 1.0f, "100%");
        ImGui::End();
        ImGui::Render();
        const Pixels pixels = rasterise(kClear);

        const ImVec4 panel = pixels.at(2, 2);
        const float middle = std::floor(empty.GetCenter().y);
        const ImVec4 track = pixels.at(empty.Max.x - 3, middle);
        const ImVec4 fill = pixels.at(full.Min.x + 3, std::floor(full.GetCenter().y));
        EXPECT_GE(contrast_ratio(track, panel), kMinControlContrast);
        EXPECT_GE(contrast_ratio(fill, track), kMinControlContrast);
        // A half bar shows the same two parts; a full bar keeps an edge against the panel.
        EXPECT_GE(contrast_ratio(pixels.at(half.Min.x + 3, std::floor(half.GetCenter().y)),
                                 pixels.at(half.Max.x - 3, std::floor(half.GetCenter().y))),
                  kMinControlContrast);
        EXPECT_GE(contrast_ratio(pixels.at(full.Min.x, std::floor(full.GetCenter().y)), panel), kMinControlContrast);

        // Text: the value on the empty bar (at its start) and on the full one (at its end),
        // and a label on the panel.
        EXPECT_GE(strongest_contrast(pixels, empty.Min, ImVec2(empty.Min.x + 40, empty.Max.y), track), kMinTextContrast);
        EXPECT_GE(strongest_contrast(pixels, ImVec2(full.Max.x - 40, full.Min.y), full.Max, fill), kMinTextContrast);
        EXPECT_GE(strongest_contrast(pixels, label_at, ImVec2(label_at.x + 40, empty.Max.y), panel), kMinTextContrast);
    }
}

// The focus ring, drawn in the real panels once Tab has moved the focus to "Skip".
struct FocusRingTest : PanelTest, testing::WithParamInterface<ThemeCase> {};

TEST_P(FocusRingTest, ShowsOnlyUnderKeyboardFocusAndStandsOutFromThePanel) {
    use_theme_colours(ImGui::GetStyle(), GetParam().light);
    const auto skip = ui.rect_of(app, kLeftPanelWindow, "Skip");
    ASSERT_TRUE(skip);
    const ImGuiWindow* left = ui.window(kLeftPanelWindow);
    const ImVec2 on_ring(std::floor(skip->GetCenter().x), skip->Min.y - 3);
    const ImVec2 on_panel(left->Pos.x + left->Size.x - 12, std::floor(skip->GetCenter().y));

    ui.frame(app);
    const Pixels before = rasterise(kClear);
    const ImVec4 panel = before.at(on_panel);
    EXPECT_EQ(contrast_ratio(before.at(on_ring), panel), 1.0f) << "a ring without keyboard focus";

    ui.tab(app, 5);
    ASSERT_EQ(ui.keyboard_focus(), ui.widget_id(kLeftPanelWindow, "Skip"));
    const Pixels focused = rasterise(kClear);
    EXPECT_GE(contrast_ratio(focused.at(on_ring), panel), kMinControlContrast);
}

INSTANTIATE_TEST_SUITE_P(Themes, FocusRingTest, testing::ValuesIn(kThemes),
                         [](const testing::TestParamInfo<ThemeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kova::test
