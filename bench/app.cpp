// Whole-update costs: the non-window part of one update, the update that copies a full
// write-ahead log into the database, one answer with local learning enabled (model
// update, event and frame rows, three sealed artefacts and the next frame) with 0, 100
// and 1,000 enrolled viewers, with its median, 99th percentile and maximum, and the
// distribution of update times over a paced run of answers.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <vector>

#include "app/frame_loop.hpp"
#include "app/session_log.hpp"
#include "app/storage.hpp"
#include "app/start_up.hpp"
#include "app/persist_artefacts.hpp"
#include "app/record_response.hpp"
#include "common/path_text.hpp"
#include "store/log_copier.hpp"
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
        else record_response(app, EventKind::Skip);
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
    { App first = start_up(clock.clock()); storage_of(first).store()->save_consent(true, 1).value(); }
    App app = warmed_app(clock);
    app.identity.viewers.replace(test::viewer_book(static_cast<std::size_t>(state.range(0))));
    persist_artefacts(app);
    std::vector<double> micros;
    for (auto _ : state) {
        clock.advance(16ms);
        const auto begin = std::chrono::steady_clock::now();
        if (micros.size() % 2 == 0) record_like(app);
        else record_response(app, EventKind::Skip);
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

// The update without an answer after as many answers as fill the write-ahead log to
// the size at which it is copied into the database (about 140 answers for 1,000 pages;
// the answers are not timed). The writer thread owns the connection and copies the log
// beside the GUI thread, so this update must not grow with the copy.
void BM_QuietUpdateWithAFullLog(benchmark::State& state) {
    constexpr int kAnswersThatFillTheLog = 150;
    test::TempHome home;
    test::ScriptedClock clock;
    { App first = start_up(clock.clock()); storage_of(first).store()->save_consent(true, 1).value(); }
    App app = warmed_app(clock);
    double answers = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < kAnswersThatFillTheLog; ++i) {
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

// The distribution of update times over `answers` answers with consent, store and key,
// as the window paces them: one update every 16 ms, a like by Space in every third.
// Each update's own time is measured, answers and the updates without an answer (which
// keep the write-ahead log short) apart. With `on_copier_thread` false the log is
// copied inside the update that finds it long, as a store whose copier cannot open the
// database does.
void BM_UpdateTimesWithConsent(benchmark::State& state, int answers, bool on_copier_thread) {
    test::TempHome home;
    test::ScriptedClock clock;
    { App first = start_up(clock.clock()); storage_of(first).store()->save_consent(true, 1).value(); }
    App app = warmed_app(clock);
    if (!on_copier_thread) {
        storage_of(app).store()->copier.reset(new LogCopier);
        start_log_copier(*storage_of(app).store()->copier, path_text(storage_of(app).store()->file));
        storage_of(app).store()->copier->unavailable = true;
    }
    std::vector<double> answer_ms, quiet_ms;
    for (auto _ : state) {
        auto tick = std::chrono::steady_clock::now();
        for (int update = 0; static_cast<int>(answer_ms.size()) < answers; ++update) {
            clock.advance(16ms);
            const bool like = update % 3 == 2;
            const auto begin = std::chrono::steady_clock::now();
            update_before_panels(app, {.space_presses = like ? 1 : 0});
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
            (like ? answer_ms : quiet_ms).push_back(ms);
            tick += 16ms;
            std::this_thread::sleep_until(tick);
        }
    }
    // Every answer reached the store, in the order it was given.
    settle_writes(app);
    Store& store = *storage_of(app).store();
    const auto count = [&store](const char* sql) -> double {
        auto q = store.prepare(sql);
        if (!q) return -1.0;
        auto row = q->next();
        if (!row || !*row) return -1.0;
        auto value = q->integer(0);
        return value ? static_cast<double>(*value) : -1.0;
    };
    state.counters["events_stored"] = count("SELECT count(*) FROM events");
    state.counters["events_out_of_order"] =
        count("SELECT count(*) FROM events a JOIN events b ON b.event_id = a.event_id + 1 WHERE b.ts < a.ts");
    store.wait_for_log_copy();
    std::vector<double> all = answer_ms;
    all.insert(all.end(), quiet_ms.begin(), quiet_ms.end());
    std::sort(all.begin(), all.end());
    std::sort(answer_ms.begin(), answer_ms.end());
    std::sort(quiet_ms.begin(), quiet_ms.end());
    auto at = [](const std::vector<double>& v, double q) { return v[std::min(v.size() - 1, static_cast<std::size_t>(q * v.size()))]; };
    state.counters["updates"] = static_cast<double>(all.size());
    state.counters["p50_ms"] = at(all, 0.5);
    state.counters["p99_ms"] = at(all, 0.99);
    state.counters["p999_ms"] = at(all, 0.999);
    state.counters["max_ms"] = all.back();
    state.counters["answer_max_ms"] = answer_ms.back();
    state.counters["quiet_max_ms"] = quiet_ms.back();
    state.counters["over_16_7ms"] = static_cast<double>(all.end() - std::upper_bound(all.begin(), all.end(), 16.7));
    state.counters["copies"] = store.copier ? store.copier->copies : 0;
}

// A brief run (a small --benchmark_min_time, as the test command's smoke run passes)
// takes 50 answers; a full run takes `full`, or the number given as --answers=N (which
// the program takes out of the arguments). Run under strace to add latency to every
// write of the database files, e.g. 5 ms:
//   strace -f -qq -o /dev/null -e trace=write,pwrite64,fsync,fdatasync \
//     -e inject=write,pwrite64,fsync,fdatasync:delay_enter=5000 kova_bench_app --answers=200
int answers_for(int& argc, char** argv, int full) {
    int answers = full;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        constexpr std::string_view min_time = "--benchmark_min_time=";
        constexpr std::string_view given = "--answers=";
        if (arg.starts_with(given)) {
            answers = std::atoi(arg.substr(given.size()).data());
            continue;
        }
        if (arg.starts_with(min_time) && std::atof(arg.substr(min_time.size()).data()) < 0.1) answers = 50;
        argv[kept++] = argv[i];
    }
    argc = kept;
    return answers;
}

}  // namespace
}  // namespace kova

int main(int argc, char** argv) {
    const int paced_answers = kova::answers_for(argc, argv, 2000);
    const int answers = std::min(paced_answers, 1000);
    for (const int viewers : {0, 100, 1000}) {
        benchmark::RegisterBenchmark("BM_AnswerWithConsent", kova::BM_AnswerWithConsent)
            ->Arg(viewers)
            ->Iterations(answers)
            ->Unit(benchmark::kMicrosecond);
    }
    for (const bool on_copier_thread : {false, true}) {
        benchmark::RegisterBenchmark(on_copier_thread ? "BM_UpdateTimesWithConsent/copier_thread"
                                                      : "BM_UpdateTimesWithConsent/in_the_update",
                                     kova::BM_UpdateTimesWithConsent, paced_answers, on_copier_thread)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
