// Building all five panels in one update, headless (NewFrame, the panels, Render with
// no renderer behind it), with eight enrolled viewers listed in the identity panel.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/enroll_current_session.hpp"
#include "app/start_up.hpp"
#include "app/run_identity_probe.hpp"
#include "identity/signature.hpp"
#include "app/record_response.hpp"
#include "reward/selection.hpp"
#include "support/scripted_clock.hpp"
#include "support/temp_folder.hpp"
#include "app/enable_local_learning.hpp"
#include "ui/headless.hpp"

namespace kova {
namespace {

using namespace std::chrono_literals;

// The font the program embeds, when installed; otherwise ImGui's own font.
std::vector<std::uint8_t> ui_font() {
    std::ifstream in("/usr/share/fonts/opentype/inter/Inter-Regular.otf", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An App with local learning on, a few answers behind it and eight enrolled viewers.
App app_with_eight_viewers(test::ScriptedClock& clock) {
    App app = start_up(clock.clock());
    enable_local_learning(app);
    for (int viewer = 0; viewer < 8; ++viewer) {
        for (int answer = 0; answer < 4; ++answer) {
            clock.advance(350ms + std::chrono::milliseconds(40 * viewer));
            if (answer % 2 == 0) record_like(app);
            else record_response(app, EventKind::Skip);
        }
        app.panel.enroll_name = "Viewer " + std::to_string(viewer + 1);
        enroll_current_session(app);
    }
    run_identity_probe(app, app.now_ms());
    return app;
}

void BM_LayOutPanels(benchmark::State& state) {
    test::TempHome home;
    test::ScriptedClock clock;
    App app = app_with_eight_viewers(clock);
    app.frame.picture_texture = 1;
    const std::vector<std::uint8_t> font = ui_font();
    test::HeadlessUi ui(ImVec2(1100.0f, 720.0f), font);
    ui.frame(app);
    ui.frame(app);
    if (app.identity.viewers.book().users.size() != 8) state.SkipWithError("enrolment did not give eight viewers");
    for (auto _ : state) {
        ui.frame(app);
        benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
    }
    state.counters["vertices"] = ImGui::GetDrawData()->TotalVtxCount;
}
BENCHMARK(BM_LayOutPanels)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kova

BENCHMARK_MAIN();
