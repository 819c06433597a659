// The left panel: the Session section, the Consent section and the Enroll section.
#include "ui/session_panel.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include "app/app.hpp"
#include "app/confirm_delete_local_data.hpp"
#include "app/enable_local_learning.hpp"
#include "app/enroll_current_session.hpp"
#include "app/export_event_log.hpp"
#include "app/pause_local_learning.hpp"
#include "app/record_response.hpp"
#include "identity/signature.hpp"
#include "ui/figures.hpp"
#include "ui/widgets.hpp"

namespace kova {

namespace {

void session_section(App& app) {
    heading("Session");
    vertical_space(6.0f);

    if (ImGui::Button("Like")) record_like(app);
    ImGui::SameLine();
    if (ImGui::Button("Skip")) record_response(app, "skip");

    // The slider takes what the row leaves beside its text.
    const ImGuiStyle& style = ImGui::GetStyle();
    const float text_width = ImGui::CalcTextSize("scene seconds").x;
    ImGui::SetNextItemWidth(std::max(pt(60.0f), ImGui::GetContentRegionAvail().x - text_width - style.ItemInnerSpacing.x));
    // AlwaysClamp keeps typed-in values (Ctrl+click) inside the range as well.
    ImGui::SliderFloat("scene seconds", &app.panel.scene_seconds, 1.0f, 6.0f, "%.2f", ImGuiSliderFlags_AlwaysClamp);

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

void consent_section(App& app) {
    heading("Consent");

    if (app.storage.consent_granted()) {
        if (settled_button("Pause")) pause_local_learning(app);
    } else {
        if (settled_button("Enable Local Learning")) enable_local_learning(app);
    }
    same_line_if_fits("Export");
    if (settled_button("Export")) export_event_log(app);

    small_text(app.storage.storage_ok() ? "storage ok" : "storage off");
    ImGui::SameLine();
    small_text(app.storage.encryption_ok() ? "encryption ok" : "encryption off");

    if (!app.panel.confirm_delete) {
        if (settled_button("Delete Local Data")) ask_to_delete_local_data(app);
    } else {
        if (settled_button("Confirm Delete")) confirm_delete_local_data(app);
        ImGui::SameLine();
        if (settled_button("Cancel")) cancel_delete_local_data(app);
    }
}

void enroll_section(App& app) {
    heading("Enroll");
    // A fixed hidden label: the field's ID never depends on the text typed into it.
    ImGui::SetNextItemWidth(-FLT_MIN);
    ImGui::InputText("##enroll_name", &app.panel.enroll_name);
    if (settled_button("Enroll Current Session")) enroll_current_session(app);
}

}  // namespace

void session_panel(App& app) {
    session_section(app);
    ImGui::Separator();
    consent_section(app);
    ImGui::Separator();
    enroll_section(app);
}

}  // namespace kova
