// Whole-update costs: the non-window part of one update, the update that copies a full
// write-ahead log into the database, and one answer with local
// learning enabled (model update, event and frame rows, three sealed artefacts and
// the next frame) with 0, 100 and 1,000 enrolled viewers, with its median, 99th
// percentile and maximum.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "app/frame_loop.hpp"
#include "app/start_up.hpp"
#include "app/persist_artefacts.hpp"
#include "app/record_response.hpp"
#include "support/scripted_clock.hpp"
#include "support/temp_folder.hpp"
#include "support/viewer_book.hpp"

namespace kova {
namespace {

using namespace std::chrono_literals;

// An App past the cold pool, with a few dozen likes behind it.
App warmed_app(test::ScriptedClock& clock) {
    App app = start_up(clock.clock());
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
    app.panel.scene_seconds = 6.0f;
    for (auto _ : state) {
        *clock.mono += 1ms;  // stays well inside the time limit
        update_before_panels(app, {});
        benchmark::DoNotOptimize(app.frame.picture_rgba.data());
        if (*clock.mono - app.frame.shown_instant > 5s) app.frame.shown_instant = *clock.mono;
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

// One answer with consent, store and key and `viewers` enrolled viewers: everything an
// answer writes, synchronously, `answers` times in a row on a real store in a temporary
// folder. Reports the median, the 99th percentile and the maximum of one answer.
void BM_AnswerWithConsent(benchmark::State& state) {
    test::TempHome home;
    test::ScriptedClock clock;
    { App first = start_up(clock.clock()); first.storage.store()->save_consent(true, 1).value(); }
    App app = warmed_app(clock);
    app.identity.signature_book = test::viewer_book(static_cast<std::size_t>(state.range(0)));
    persist_artefacts(app);
    std::vector<double> micros;
    for (auto _ : state) {
        clock.advance(16ms);
        const auto begin = std::chrono::steady_clock::now();
        if (micros.size() % 2 == 0) record_like(app);
        else record_response(app, "skip");
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count());
    }
    std::sort(micros.begin(), micros.end());
    if (!micros.empty()) {
        state.counters["p50_us"] = micros[micros.size() / 2];
        state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
        state.counters["max_us"] = micros.back();
    }
    state.counters["viewers"] = static_cast<double>(state.range(0));
}

// The update without an answer that finds the write-ahead log full and copies it into
// the database (the answers that filled it are not timed).
void BM_QuietUpdateWithAFullLog(benchmark::State& state) {
    test::TempHome home;
    test::ScriptedClock clock;
    { App first = start_up(clock.clock()); first.storage.store()->save_consent(true, 1).value(); }
    App app = warmed_app(clock);
    double answers = 0;
    for (auto _ : state) {
        state.PauseTiming();
        while (*app.storage.store()->wal_frames < kCheckpointFrames) {
            clock.advance(16ms);
            record_like(app);
            ++answers;
        }
        clock.advance(1ms);
        state.ResumeTiming();
        update_before_panels(app, {});
    }
    state.counters["answers_per_copy"] = answers / static_cast<double>(state.iterations());
}
BENCHMARK(BM_QuietUpdateWithAFullLog)->Unit(benchmark::kMicrosecond);

// A brief run (a small --benchmark_min_time, as the test command's smoke run passes)
// takes 50 answers for each book; a full run takes 1,000.
int answers_for(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        constexpr std::string_view flag = "--benchmark_min_time=";
        if (arg.starts_with(flag) && std::atof(arg.substr(flag.size()).data()) < 0.1) return 50;
    }
    return 1000;
}

}  // namespace
}  // namespace kova

int main(int argc, char** argv) {
    const int answers = kova::answers_for(argc, argv);
    for (const int viewers : {0, 100, 1000}) {
        benchmark::RegisterBenchmark("BM_AnswerWithConsent", kova::BM_AnswerWithConsent)
            ->Arg(viewers)
            ->Iterations(answers)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
