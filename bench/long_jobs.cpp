// Export and Confirm Delete of a long log (bench/long_log.hpp: 1,400,000 frames with
// their events, a few years of daily use) with consent granted, while the window's
// updates go on at their pace (one every 16 ms, a like in every third): the longest
// update while the job runs (`max_update_ms`, with the 99th percentile and the updates
// over 16.7 ms), how long the job took (`job_s`) and how many updates saw its progress
// move. A brief run (a small --benchmark_min_time, as the test command's smoke run
// passes) uses a log of 2,000 frames.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/confirm_delete_local_data.hpp"
#include "app/export_event_log.hpp"
#include "app/frame_loop.hpp"
#include "app/on_exit.hpp"
#include "app/start_up.hpp"
#include "app/storage_view.hpp"
#include "long_log.hpp"
#include "support/temp_folder.hpp"

namespace kova {
namespace {

using namespace std::chrono_literals;

enum class Job { Export, Delete };

void BM_LongJob(benchmark::State& state, Job which, std::int64_t frames) {
    test::TempHome home;
    std::filesystem::create_directories(home.data_dir());
    auto log = bench::write_long_log(home.data_dir() / "kova.sqlite3", frames);
    if (!log) {
        state.SkipWithError(log.error().text().c_str());
        return;
    }
    std::vector<double> update_ms;
    double job_s = 0;
    int moves = 0;
    for (auto _ : state) {
        App app = start_up();
        update_before_panels(app, FrameInput{});
        const auto began = std::chrono::steady_clock::now();
        if (which == Job::Export) {
            export_event_log(app);
        } else {
            ask_to_delete_local_data(app);
            confirm_delete_local_data(app);
        }
        update_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count());
        auto tick = std::chrono::steady_clock::now();
        std::uint64_t last_done = 0;
        for (int update = 0; storage_view(app).job; ++update) {
            tick += 16ms;
            std::this_thread::sleep_until(tick);
            const auto start = std::chrono::steady_clock::now();
            update_before_panels(app, FrameInput{.space_presses = update % 3 == 2 ? 1 : 0});
            const auto job = storage_view(app).job;
            update_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            if (job && job->done != last_done) {
                ++moves;
                last_done = job->done;
            }
        }
        job_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        state.SetLabel(app.status_message.substr(0, 60));
        on_exit(app);
    }
    std::sort(update_ms.begin(), update_ms.end());
    state.counters["frames"] = static_cast<double>(log->frames);
    state.counters["job_s"] = job_s;
    state.counters["updates"] = static_cast<double>(update_ms.size());
    state.counters["progress_moves"] = moves;
    state.counters["max_update_ms"] = update_ms.back();
    state.counters["p99_update_ms"] = update_ms[std::min(update_ms.size() - 1, update_ms.size() * 99 / 100)];
    state.counters["over_16_7ms"] =
        static_cast<double>(update_ms.end() - std::upper_bound(update_ms.begin(), update_ms.end(), 16.7));
}

bool brief_run(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        constexpr std::string_view flag = "--benchmark_min_time=";
        if (arg.starts_with(flag) && std::atof(arg.substr(flag.size()).data()) < 0.1) return true;
    }
    return false;
}

}  // namespace
}  // namespace kova

int main(int argc, char** argv) {
    const std::int64_t frames = kova::brief_run(argc, argv) ? 2000 : 1'400'000;
    benchmark::RegisterBenchmark("BM_Export", kova::BM_LongJob, kova::Job::Export, frames)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ConfirmDelete", kova::BM_LongJob, kova::Job::Delete, frames)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
