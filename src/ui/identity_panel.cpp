// The right panel: the probe's verdict, the enrolled signatures, the character of the
// picture on screen and the preference model's strongest dimensions.
#include "ui/identity_panel.hpp"

#include <imgui.h>

#include <optional>
#include <string>

#include "app/app.hpp"
#include "app/enroll_current_session.hpp"
#include "ui/figures.hpp"
#include "ui/panels.hpp"
#include "ui/widgets.hpp"

namespace kova {

namespace {

void draw(const StatFigure& f) { stat_row(f.label, f.fraction, f.value); }

void match_section(const App& app) {
    heading("Match");
    vertical_space(6.0f);
    draw(evidence_figure(app.probe_state));
    small_text(app.probe_state.calibration_trained ? "calibration trained" : "calibration default");
    vertical_space(6.0f);
    for (const StatFigure& f : match_figures(app.probe_state)) draw(f);
}

void signatures_section(App& app) {
    heading("Signatures");
    // A press only notes the row; the book changes after every row has been drawn.
    std::optional<std::string> forget;
    for (const UserSignature& user : app.signature_book.users) {
        // Rows take their IDs from user_id, so equal display names stay distinct.
        ImGui::PushID(user.user_id.data(), user.user_id.data() + user.user_id.size());
        text(user.display_name);
        ImGui::SameLine();
        small_text(std::to_string(user.n_sessions) + " session(s)");
        ImGui::SameLine();
        if (ImGui::Button("Forget")) forget = user.user_id;
        ImGui::PopID();
    }
    if (forget) forget_signature(app, *forget);
}

}  // namespace

void identity_panel(App& app) {
    match_section(app);
    ImGui::Separator();
    signatures_section(app);
    ImGui::Separator();
    heading("Current Field");
    for (const StatFigure& f : field_figures(app.current_features, app.current_latent)) draw(f);
    ImGui::Separator();
    heading("Attractors");
    for (const StatFigure& f : attractor_figures(app.reward_model.w)) draw(f);
}

}  // namespace kova
