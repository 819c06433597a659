// Whole-update costs: the non-window part of one update, and one answer with local
// learning enabled (model update, event and frame rows, three sealed artefacts and
// the next frame), with its 99th percentile.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "app/frame_loop.hpp"
#include "app/record_response.hpp"
#include "support/scripted_clock.hpp"
#include "support/temp_folder.hpp"

namespace kova {
namespace {

using namespace std::chrono_literals;

// An App past the cold pool, with a few dozen likes behind it.
App warmed_app(test::ScriptedClock& clock) {
    App app = App::make_new(clock.clock());
    for (int i = 0; i < 80; ++i) {
        clock.advance(400ms);
        if (i % 2 == 0) record_like(app);
        else record_response(app, "skip");
    }
    return app;
}

void BM_UpdateWithoutInput(benchmark::State& state) {
    test::TempHome home;
    test::ScriptedClock clock;
    App app = warmed_app(clock);
    app.scene_seconds = 6.0f;
    for (auto _ : state) {
        *clock.mono += 1ms;  // stays well inside the time limit
        update_before_panels(app, {});
        benchmark::DoNotOptimize(app.picture_rgba.data());
        if (*clock.mono - app.shown_instant > 5s) app.shown_instant = *clock.mono;
    }
}
BENCHMARK(BM_UpdateWithoutInput)->Unit(benchmark::kMicrosecond);

void BM_UpdateWithLike(benchmark::State& state) {
    test::TempHome home;
    test::ScriptedClock clock;
    App app = warmed_app(clock);
    for (auto _ : state) {
        clock.advance(16ms);
        update_before_panels(app, {.space_presses = 1});
    }
}
BENCHMARK(BM_UpdateWithLike)->Unit(benchmark::kMicrosecond);

// One like with consent, store and key: everything an answer writes, synchronously.
void BM_AnswerWithConsent(benchmark::State& state) {
    test::TempHome home;
    test::ScriptedClock clock;
    { App first = App::make_new(clock.clock()); first.store->save_consent(true, 1).value(); }
    App app = warmed_app(clock);
    std::vector<double> micros;
    for (auto _ : state) {
        clock.advance(16ms);
        const auto begin = std::chrono::steady_clock::now();
        record_like(app);
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count());
    }
    std::sort(micros.begin(), micros.end());
    if (!micros.empty()) {
        state.counters["p50_us"] = micros[micros.size() / 2];
        state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    }
}
BENCHMARK(BM_AnswerWithConsent)->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace
}  // namespace kova

BENCHMARK_MAIN();
