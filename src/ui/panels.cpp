// The window's five panels laid out around the picture, the bars and the picture itself.
#define IMGUI_DEFINE_MATH_OPERATORS
#include "ui/panels.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "app/app.hpp"
#include "app/storage_view.hpp"
#include "app/record_response.hpp"
#include "app/switch_mode.hpp"
#include "ui/contrast.hpp"
#include "ui/focus.hpp"
#include "ui/fonts.hpp"
#include "ui/identity_panel.hpp"
#include "ui/session_panel.hpp"
#include "ui/theme_colours.hpp"
#include "ui/widgets.hpp"
#include "common/path_text.hpp"

namespace kova {

namespace {

constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                         ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
constexpr ImGuiWindowFlags kNoScrolling = ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;

// Inner margins: the bars are thin strips, the side panels and the central panel get
// the usual frame margin.
ImVec2 bar_padding() { return ImVec2(pt(8.0f), pt(2.0f)); }
ImVec2 side_padding() { return ImVec2(pt(8.0f), pt(8.0f)); }
ImVec2 central_padding() { return ImVec2(pt(kCentralMargin), pt(kCentralMargin)); }

enum class Edge { Top, Bottom, Left, Right };

// Opens one panel as a fixed, undecorated window. Always pair with end_panel.
bool begin_panel(const char* name, ImVec2 pos, ImVec2 size, ImVec2 padding, ImGuiWindowFlags extra) {
    // A zero size would ask ImGui to fit the window to its content.
    size = ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f));
    ImGui::SetNextWindowPos(pos);
    ImGui::SetNextWindowSize(size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1.0f, 1.0f));
    const bool visible = ImGui::Begin(name, nullptr, kPanelFlags | extra);
    ImGui::PopStyleVar(4);
    return visible;
}

// Closes a panel, drawing its separator line along the edge that faces the centre.
void end_panel(Edge separator) {
    const ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 min = window->Pos;
    const ImVec2 max = window->Pos + window->Size;
    const float half = pt(0.5f);  // half the line's width: the line lies inside the panel
    ImVec2 a, b;
    switch (separator) {
        case Edge::Top: a = ImVec2(min.x, min.y + half); b = ImVec2(max.x, min.y + half); break;
        case Edge::Bottom: a = ImVec2(min.x, max.y - half); b = ImVec2(max.x, max.y - half); break;
        case Edge::Left: a = ImVec2(min.x + half, min.y); b = ImVec2(min.x + half, max.y); break;
        case Edge::Right: a = ImVec2(max.x - half, min.y); b = ImVec2(max.x - half, max.y); break;
    }
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->PushClipRectFullScreen();  // the line lies in the margin, outside the content clip
    draw->AddLine(a, b, ImGui::GetColorU32(ImGuiCol_Separator), pt(1.0f));
    draw->PopClipRect();
    ImGui::End();
}

// A bar's height: its content as measured in the previous update plus its margins, at
// least kMinBarHeight. Before the bar has been laid out once, the minimum.
float fitted_bar_height(const char* name) {
    float content = 0.0f;
    if (const ImGuiWindow* window = ImGui::FindWindowByName(name)) {
        content = std::max(0.0f, window->DC.CursorMaxPos.y - window->DC.CursorStartPos.y);
    }
    return std::max(pt(kMinBarHeight), std::ceil(content + 2.0f * bar_padding().y));
}

}  // namespace

void lay_out_panels(App& app, Controls& controls) {
    begin_controls(controls);
    if (controls.keys.escape > 0) app.panel.confirm_delete = false;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const ImVec2 origin = viewport->WorkPos;
    const ImVec2 size = viewport->WorkSize;

    const float top_height = fitted_bar_height(kTopBarWindow);
    if (begin_panel(kTopBarWindow, origin, ImVec2(size.x, top_height), bar_padding(), kNoScrolling)) {
        top_bar(app, controls);
    }
    end_panel(Edge::Bottom);

    const float below_top = origin.y + top_height;
    const float side_height = size.y - top_height;
    const float left_width = pt(kLeftPanelWidth);
    const float right_width = pt(kRightPanelWidth);
    controls.panel = 1;
    if (begin_panel(kLeftPanelWindow, ImVec2(origin.x, below_top), ImVec2(left_width, side_height), side_padding(),
                    0)) {
        session_panel(app, controls);
    }
    end_panel(Edge::Right);

    const float right_x = origin.x + size.x - right_width;
    controls.panel = 3;  // after the picture in reading order
    if (begin_panel(kRightPanelWindow, ImVec2(right_x, below_top), ImVec2(right_width, side_height), side_padding(),
                    0)) {
        identity_panel(app, controls);
    }
    end_panel(Edge::Left);

    const float middle_x = origin.x + left_width;
    const float middle_width = size.x - left_width - right_width;
    const float bottom_height = fitted_bar_height(kBottomBarWindow);
    const float bottom_y = origin.y + size.y - bottom_height;
    if (begin_panel(kBottomBarWindow, ImVec2(middle_x, bottom_y), ImVec2(middle_width, bottom_height), bar_padding(),
                    kNoScrolling)) {
        status_bar(app);
    }
    end_panel(Edge::Top);

    // The central panel has no separator of its own; the lines of its neighbours frame it.
    const ImVec2 central_size(middle_width, size.y - top_height - bottom_height);
    controls.panel = 2;
    if (begin_panel(kCentralPanelWindow, ImVec2(middle_x, below_top), central_size, central_padding(), kNoScrolling)) {
        show_picture(app, controls);
    }
    ImGui::End();
    end_controls(controls);
}

std::string shown_text(const App& app) {
    std::string text = path_text(data_folder(app)) + "\n" + app.panel.enroll_name + "\n" + app.status_message;
    for (const UserSignature& user : app.identity.viewers.book().users) text += "\n" + user.display_name;
    return text;
}

void top_bar(App& app, Controls& controls) {
    vertical_space(4.0f);
    heading("KOVA");
    ImGui::SameLine();
    vertical_separator();

    std::optional<Mode> clicked;
    for (const Mode mode : {Mode::ColdStart, Mode::Entertainment, Mode::IdentityProbe}) {
        ImGui::SameLine();
        const std::string label(mode_ui_name(mode));
        // An explicit size keeps the label as wide as its text instead of the whole row.
        if (ImGui::Selectable(label.c_str(), app.learning.mode == mode, 0, ImGui::CalcTextSize(label.c_str()))) {
            clicked = mode;
        }
        focus_stop(controls);
        if (ImGui::IsItemHovered()) {
            ImGui::BeginTooltip();
            text(mode_stored_name(mode));
            ImGui::EndTooltip();
        }
    }
    if (clicked) switch_mode(app, *clicked);

    ImGui::SameLine();
    vertical_separator();
    ImGui::SameLine();
    const std::size_t left = app.learning.cold_cursor < app.learning.cold_pool.size() ? app.learning.cold_pool.size() - app.learning.cold_cursor : 0;
    text("cold pool " + std::to_string(left));
    ImGui::SameLine();
    text("reward updates " + std::to_string(app.learning.reward_model.n));
    vertical_space(4.0f);
}

namespace {

float width_of_text(std::string_view s) { return ImGui::CalcTextSize(s.data(), s.data() + s.size()).x; }

// The end of the longest start of `text` (at a space when there is one) that fits into
// `width`; at least one character.
std::size_t first_line_end(std::string_view text, float width) {
    if (width_of_text(text) <= width) return text.size();
    std::size_t fits = 0;
    for (std::size_t space = text.find(' '); space != std::string_view::npos; space = text.find(' ', space + 1)) {
        if (width_of_text(text.substr(0, space)) > width) break;
        fits = space;
    }
    if (fits > 0) return fits;
    // One word longer than the line: it is broken where the line ends.
    std::size_t end = 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    for (std::size_t next = end; next < text.size();) {
        std::size_t after = next + 1;
        while (after < text.size() && (static_cast<unsigned char>(text[after]) & 0xC0) == 0x80) ++after;
        if (width_of_text(text.substr(0, after)) > width) break;
        end = next = after;
    }
    return end;
}

}  // namespace

StatusTexts fit_status_texts(std::string_view message, std::string_view data, float width, float between) {
    const float message_width = width_of_text(message);
    const float data_width = width_of_text(data);
    if (message_width + between + data_width <= width) return {std::string(message), std::string(data), false};
    // The data path gives way first, down to a share of the row and keeping its start
    // and its end; a message that still does not fit goes onto a second line.
    const float room = std::max(0.0f, width - between);
    const float data_floor = std::min(data_width, room * kStatusDataShare);
    const float data_budget = std::min(data_width, std::max(data_floor, room - message_width));
    const float first_room = room - data_budget;
    StatusTexts shown{std::string(message), shortened_in_middle(data, data_budget), true, {}};
    if (message_width <= first_room) return shown;
    // Wrapped at a space where it can be; a second line that is still too long loses
    // its end, so the start (the fact) stays whole.
    const std::size_t end = first_line_end(message, first_room);
    std::string_view rest = message.substr(end);
    if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    shown.message = std::string(message.substr(0, end));
    shown.more = ellipsized_end(rest, width);
    return shown;
}

// The export or deletion under way: a bar of the rows done of the rows in all, with
// the figures on it.
void job_bar(const JobProgress& job) {
    const float fraction = job.total == 0 ? 0.0f
                                          : static_cast<float>(static_cast<double>(job.done) /
                                                               static_cast<double>(job.total));
    const std::string text = job_progress_text(job);
    ImGui::PushFont(small_font());
    const float width = ImGui::CalcTextSize(text.c_str()).x + 2.0f * ImGui::GetStyle().FramePadding.x;
    ImGui::ProgressBar(std::min(fraction, 1.0f), ImVec2(width, 0.0f), text.c_str());
    ImGui::PopFont();
    ImGui::SameLine();
}

void status_bar(App& app) {
    if (const auto job = storage_view(app).job) job_bar(*job);
    const std::string data = "data " + path_text(data_folder(app));
    const float between = 2.0f * ImGui::GetStyle().ItemSpacing.x + 1.0f;  // the separator and its spacing
    ImGui::PushFont(small_font());
    const StatusTexts shown = fit_status_texts(app.status_message, data, ImGui::GetContentRegionAvail().x, between);
    ImGui::PopFont();

    // One group, so that the pointer anywhere over the bar's lines (between them too)
    // shows the full texts.
    ImGui::BeginGroup();
    small_text(shown.message);
    ImGui::SameLine();
    vertical_separator();
    ImGui::SameLine();
    small_text(shown.data);
    if (!shown.more.empty()) small_text(shown.more);
    ImGui::EndGroup();
    if (shown.shortened) tooltip_on_hover(app.status_message + "\n" + data);
}

void show_picture(App& app, Controls& controls) {
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float side = std::max(std::min(avail.x, avail.y) - pt(18.0f), pt(kMinPictureSide));
    const ImVec2 top = ImGui::GetCursorScreenPos();
    // Centred horizontally at the top; a picture wider than the panel overflows both
    // sides equally and is clipped by the panel.
    ImGui::SetCursorScreenPos(ImVec2(top.x + std::floor((avail.x - side) * 0.5f), top.y));
    bool clicked = ImGui::InvisibleButton("##picture", ImVec2(side, side));
    focus_stop(controls, StopKind::Press, 6.0f);  // the ring goes round the mat
    const ImVec2 r_min = ImGui::GetItemRectMin();
    const ImVec2 r_max = ImGui::GetItemRectMax();

    ImDrawList* draw = ImGui::GetWindowDrawList();
    if (!app.frame.picture_texture) {
        draw->AddRectFilled(r_min, r_max, IM_COL32(20, 23, 26, 255), pt(2.0f));
    } else {
        const ImVec2 mat(pt(6.0f), pt(6.0f));
        draw->AddRectFilled(r_min - mat, r_max + mat, IM_COL32(18, 20, 22, 255), pt(6.0f));
        const auto texture = (ImTextureID)(std::intptr_t)*app.frame.picture_texture;
        draw->AddImage(texture, r_min, r_max, ImVec2(0.0f, 0.0f), ImVec2(1.0f, 1.0f), IM_COL32_WHITE);
        draw->AddRect(r_min, r_max, IM_COL32(130, 138, 146, 255), pt(2.0f), 0, pt(1.0f));
    }

    // A press dragged further than ImGui's drag threshold, or held longer than
    // kMaxClickSeconds, before its release is not a click. Keyboard activation has
    // neither and always counts.
    const ImGuiIO& io = ImGui::GetIO();
    if (clicked && io.MouseReleased[0] &&
        (io.MouseDragMaxDistanceSqr[0] > io.MouseDragThreshold * io.MouseDragThreshold ||
         io.MouseDownDurationPrev[0] > kMaxClickSeconds)) {
        clicked = false;
    }
    // A double click is one gesture and one like: a click whose press follows, within
    // the desktop's double-click time and with no press between, the press of a click
    // on the picture that liked is ignored (and the click after it counts again).
    if (clicked && io.MouseReleased[0]) {
        const double press = controls.latest_press.time;
        const bool second_of_double = controls.previous_press.time == controls.picture_like_press &&
                                      press - controls.picture_like_press < controls.double_click_seconds;
        controls.picture_like_press = second_of_double ? -1e30 : press;
        if (second_of_double) clicked = false;
    }
    if (clicked) record_like(app);
}

}  // namespace kova
