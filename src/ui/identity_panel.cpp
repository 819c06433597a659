// The right panel: the probe's verdict, the enrolled signatures, the character of the
// picture on screen and the preference model's strongest dimensions.
#include "ui/identity_panel.hpp"

#include <imgui.h>

#include <optional>
#include <string>

#include "app/app.hpp"
#include "app/enroll_current_session.hpp"
#include "ui/figures.hpp"
#include "ui/fonts.hpp"
#include "ui/buttons.hpp"
#include "ui/widgets.hpp"

namespace kova {

namespace {

void draw(const StatFigure& f) { stat_row(f.label, f.fraction, f.value); }

void match_section(const App& app) {
    heading("Match");
    vertical_space(6.0f);
    draw(evidence_figure(app.identity.probe_state));
    small_text(app.identity.probe_state.calibration_trained ? "calibration trained" : "calibration default");
    vertical_space(6.0f);
    for (const StatFigure& f : match_figures(app.identity.probe_state)) draw(f);
}

// What a signature row leaves for the name beside its session count and "Forget".
float name_width(const std::string& sessions) {
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGui::PushFont(small_font());
    const float count_width = ImGui::CalcTextSize(sessions.c_str()).x;
    ImGui::PopFont();
    const float button_width = ImGui::CalcTextSize("Forget").x + 2.0f * style.FramePadding.x;
    return ImGui::GetContentRegionAvail().x - count_width - button_width - 2.0f * style.ItemSpacing.x;
}

void signatures_section(App& app, Controls& controls) {
    heading("Signatures");
    // A press only notes the row; the book changes after every row has been drawn.
    std::optional<std::string> forget;
    for (const UserSignature& user : app.identity.viewers.book().users) {
        // Rows take their IDs from user_id, so equal display names stay distinct.
        ImGui::PushID(user.user_id.data(), user.user_id.data() + user.user_id.size());
        // A name too long for the row ends with an ellipsis, so the count and "Forget"
        // stay in view; the whole name shows on hover.
        const std::string sessions = std::to_string(user.n_sessions) + " session(s)";
        const std::string name = ellipsized_end(user.display_name, name_width(sessions));
        text(name);
        if (name.size() != user.display_name.size()) tooltip_on_hover(user.display_name);
        ImGui::SameLine();
        small_text(sessions);
        ImGui::SameLine();
        if (settled_button(controls, "Forget", true)) forget = user.user_id;
        ImGui::PopID();
    }
    if (forget) forget_signature(app, *forget);
}

}  // namespace

void identity_panel(App& app, Controls& controls) {
    match_section(app);
    ImGui::Separator();
    signatures_section(app, controls);
    ImGui::Separator();
    heading("Current Field");
    for (const StatFigure& f : field_figures(app.frame.current_features, app.frame.current_latent)) draw(f);
    ImGui::Separator();
    heading("Attractors");
    for (const StatFigure& f : attractor_figures(app.learning.reward_model.w)) draw(f);
}

}  // namespace kova
