// The left panel: the Session section, the Consent section and the Enroll section.
#include "ui/session_panel.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include "app/app.hpp"
#include "app/storage_view.hpp"
#include "app/confirm_delete_local_data.hpp"
#include "app/enable_local_learning.hpp"
#include "app/enroll_current_session.hpp"
#include "app/export_event_log.hpp"
#include "app/pause_local_learning.hpp"
#include "app/record_response.hpp"
#include "identity/signature.hpp"
#include "ui/figures.hpp"
#include "ui/focus.hpp"
#include "ui/buttons.hpp"
#include "ui/widgets.hpp"

namespace kova {

namespace {

void session_section(App& app, Controls& controls) {
    heading("Session");
    vertical_space(6.0f);

    if (focus_button(controls, "Like")) record_like(app);
    ImGui::SameLine();
    if (focus_button(controls, "Skip")) record_response(app, EventKind::Skip);

    // The slider takes what the row leaves beside its text.
    const ImGuiStyle& style = ImGui::GetStyle();
    const float text_width = ImGui::CalcTextSize("scene seconds").x;
    ImGui::SetNextItemWidth(std::max(pt(60.0f), ImGui::GetContentRegionAvail().x - text_width - style.ItemInnerSpacing.x));
    // AlwaysClamp keeps typed-in values (Ctrl+click) inside the range as well.
    ImGui::SliderFloat("scene seconds", &app.panel.scene_seconds, 1.0f, 6.0f, "%.2f", ImGuiSliderFlags_AlwaysClamp);
    focus_stop(controls, StopKind::Slider);

    const SessionSignature s = compute_session_signature(app.session.session_stats, app.now_ms());
    for (const StatFigure& f : session_figures(s)) stat_row(f.label, f.fraction, f.value);
}

// "Export" goes on the consent button's row when it fits there, else on the next row.
void same_line_if_fits(const char* next_button) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float next_width = ImGui::CalcTextSize(next_button).x + 2.0f * style.FramePadding.x;
    const float right_edge = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    if (ImGui::GetItemRectMax().x + style.ItemSpacing.x + next_width <= right_edge) ImGui::SameLine();
}

// Each press that replaces its button by another hands the keyboard focus on to the
// one that takes its place.
void consent_section(App& app, Controls& controls) {
    heading("Consent");

    if (storage_view(app).consent_granted) {
        if (settled_button(controls, "Pause")) {
            pause_local_learning(app);
            if (!storage_view(app).consent_granted) hand_focus_to(controls, "Enable Local Learning");
        }
    } else {
        if (settled_button(controls, "Enable Local Learning")) {
            enable_local_learning(app);
            if (storage_view(app).consent_granted) hand_focus_to(controls, "Pause");
        }
    }
    same_line_if_fits("Export");
    if (settled_button(controls, "Export")) export_event_log(app);

    const StorageView storage = storage_view(app);
    small_text(storage.checking ? "storage checking" : storage.storage_ok ? "storage ok" : "storage off");
    ImGui::SameLine();
    small_text(storage_view(app).encryption_ok ? "encryption ok" : "encryption off");

    // Asked to confirm from the keyboard, the focus goes to "Cancel", the harmless answer.
    if (!app.panel.confirm_delete) {
        if (settled_button(controls, "Delete Local Data")) {
            ask_to_delete_local_data(app);
            hand_focus_to(controls, "Cancel");
        }
    } else {
        if (settled_button(controls, "Confirm Delete")) {
            confirm_delete_local_data(app);
            if (!app.panel.confirm_delete) hand_focus_to(controls, "Delete Local Data");
        }
        ImGui::SameLine();
        if (settled_button(controls, "Cancel")) {
            cancel_delete_local_data(app);
            hand_focus_to(controls, "Delete Local Data");
        }
    }
}

void enroll_section(App& app, Controls& controls) {
    heading("Enroll");
    // A fixed hidden label: the field's ID never depends on the text typed into it.
    ImGui::SetNextItemWidth(-FLT_MIN);
    ImGui::InputText("##enroll_name", &app.panel.enroll_name);
    focus_stop(controls, StopKind::TextField);
    if (settled_button(controls, "Enroll Current Session")) enroll_current_session(app);
}

}  // namespace

void session_panel(App& app, Controls& controls) {
    session_section(app, controls);
    ImGui::Separator();
    consent_section(app, controls);
    ImGui::Separator();
    enroll_section(app, controls);
}

}  // namespace kova
