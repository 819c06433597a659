// Saving the artefacts with a full signature book, exporting a long event log,
// deleting it, and opening it at start-up with its integrity check.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "against_reference.hpp"
#include "app/app.hpp"
#include "support/changed_book.hpp"
#include "app/storage.hpp"
#include "app/export_event_log.hpp"
#include "app/persist_artefacts.hpp"
#include "platform/platform.hpp"
#include "store/store.hpp"
#include "support/temp_folder.hpp"

namespace {

using namespace kova;

using TempFolder = test::TempDir;

Clock fixed_clock(std::int64_t ms) {
    return Clock{[ms] { return ms; }, [] { return Instant{}; }};
}

bool open_app_store(App& app, const std::filesystem::path& dir) {
    auto store = Store::open(dir / "kova.sqlite3");
    if (!store) return false;
    storage_of(app) = Storage(dir, platform::FileLock{}, std::move(*store), std::nullopt);
    return true;
}

Key random_key() {
    Key key{};
    platform::fill_random(key);
    return key;
}

void BM_PersistArtefacts100Viewers(benchmark::State& state) {
    TempFolder dir;
    App app;
    app.clock = fixed_clock(1700000000000);
    if (!open_app_store(app, dir.path)) {
        state.SkipWithError("store did not open");
        return;
    }
    storage_of(app).use_key(random_key());
    storage_of(app).begin_recording();
    for (int u = 0; u < 100; ++u) {
        UserSignature user;
        user.user_id = platform::new_uuid_v4();
        user.display_name = "Viewer " + std::to_string(u);
        for (int i = 0; i < 80; ++i) {
            user.mean.push_back(static_cast<float>(u * 80 + i) / 8191.0f);
            user.var.push_back(0.083f + static_cast<float>(i) * 1e-4f);
        }
        user.n_sessions = static_cast<std::uint32_t>(u + 1);
        user.created_at = 1700000000000 + u;
        user.updated_at = 1700000500000 + u;
        test::changed_book(app).users.push_back(std::move(user));
    }
    for (auto _ : state) {
        persist_artefacts(app);
        if (!app.status_message.empty()) {
            state.SkipWithError(app.status_message.c_str());
            return;
        }
    }
}
BENCHMARK(BM_PersistArtefacts100Viewers)->Unit(benchmark::kMillisecond);

// 200,000 frames with 24 + 12 numbers each, and one like per ten frames.
void fill_long_log(Store& store) {
    std::string latent = "[";
    for (int i = 0; i < 24; ++i) latent += (i ? "," : "") + std::to_string(0.03125 * i + 0.0078125) + "1";
    latent += ']';
    const std::string sql =
        "INSERT INTO sessions VALUES ('7d3c1e8a-0f5b-4c2d-9e1a-2b3c4d5e6f70', 'cold-start', 1700000000000, NULL);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200000) "
        "INSERT INTO frames SELECT i, '7d3c1e8a-0f5b-4c2d-9e1a-2b3c4d5e6f70', 1700000000000 + 2200 * i, '" +
        latent +
        "', '[0.41960785,0.3764706,0.5019608,0.40784314,0.020833334,5.7932615,0.1139,0.8823529,0.9019608,"
        "0.043137256,-0.1254902,0.0000125]', 'entertainment' FROM n;"
        "INSERT INTO events(session_id, frame_id, ts, kind, rt_ms) SELECT session_id, frame_id, ts + 500, 'like', 500 "
        "FROM frames WHERE frame_id % 10 = 0;";
    sqlite3_exec(store.db.get(), sql.c_str(), nullptr, nullptr, nullptr);
}

// A "VmHWM:" or "VmRSS:" figure of this process, in KiB.
long status_kib(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
    }
    return -1;
}

// Starts a new peak-memory window: the high-water mark drops to the current size.
bool reset_peak_rss() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    return static_cast<bool>(clear.flush());
}

// `app` with a store in `dir` that holds the long log; false (and the benchmark
// skipped) when the store does not open.
bool open_long_log(benchmark::State& state, App& app, const std::filesystem::path& dir) {
    app.clock = fixed_clock(1700000000000);
    if (!open_app_store(app, dir)) {
        state.SkipWithError("store did not open");
        return false;
    }
    fill_long_log(*storage_of(app).store());
    return true;
}

void BM_ExportEventLog200kFrames(benchmark::State& state) {
    TempFolder dir;
    App app;
    if (!open_long_log(state, app, dir.path)) return;
    malloc_trim(0);

    long peak_growth_kib = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const bool reset = reset_peak_rss();
        const long rss_before = status_kib("VmRSS:");
        state.ResumeTiming();
        export_event_log(app);
        benchmark::DoNotOptimize(app.status_message);
        if (app.status_message.rfind("Exported event log to ", 0) != 0) {
            state.SkipWithError(app.status_message.c_str());
            return;
        }
        state.PauseTiming();
        if (reset) peak_growth_kib = std::max(peak_growth_kib, status_kib("VmHWM:") - rss_before);
        state.counters["export_MiB"] = static_cast<double>(
            std::filesystem::file_size(storage_of(app).data_dir() / "kova-export-1700000000000.json")) / (1024.0 * 1024.0);
        std::filesystem::remove(storage_of(app).data_dir() / "kova-export-1700000000000.json");
        state.ResumeTiming();
    }
    // Resident memory the export added at its peak, over what the process held before it.
    state.counters["peak_rss_growth_MiB"] = static_cast<double>(peak_growth_kib) / 1024.0;
}
BENCHMARK(BM_ExportEventLog200kFrames)->Unit(benchmark::kMillisecond)->Iterations(1);

// The export against the sqlite3 shell writing the same three queries as JSON arrays
// from the same database (its log copied in first, as at exit), in turn, once per
// iteration; the ratio is that of the two medians. Skipped without the shell.
void BM_ExportAgainstSqliteShell(benchmark::State& state) {
    if (std::system("sqlite3 -version > /dev/null 2>&1") != 0) {
        state.SkipWithError("the sqlite3 shell is not installed");
        return;
    }
    TempFolder dir;
    App app;
    if (!open_long_log(state, app, dir.path)) return;
    (void)storage_of(app).store()->checkpoint_and_truncate();
    const std::filesystem::path exported = storage_of(app).data_dir() / "kova-export-1700000000000.json";
    const std::filesystem::path shell_output = dir.path / "shell.json";
    const std::string shell = "sqlite3 -json '" + (dir.path / "kova.sqlite3").string() +
                              "' 'SELECT session_id, frame_id, ts, kind, rt_ms FROM events ORDER BY ts ASC'"
                              " 'SELECT frame_id, session_id, ts, latent, frame_feat, mode FROM frames'"
                              " 'SELECT session_id, mode, started_at, ended_at FROM sessions' > '" +
                              shell_output.string() + "'";
    std::vector<double> kova_ms, shell_ms;
    auto elapsed_ms = [](auto begin) {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    };
    for (auto _ : state) {
        auto begin = std::chrono::steady_clock::now();
        export_event_log(app);
        kova_ms.push_back(elapsed_ms(begin));
        if (app.status_message.rfind("Exported event log to ", 0) != 0) {
            state.SkipWithError(app.status_message.c_str());
            return;
        }
        begin = std::chrono::steady_clock::now();
        if (std::system(shell.c_str()) != 0) {
            state.SkipWithError("the sqlite3 shell failed");
            return;
        }
        shell_ms.push_back(elapsed_ms(begin));
        state.counters["export_MiB"] = static_cast<double>(std::filesystem::file_size(exported)) / (1024.0 * 1024.0);
        state.counters["shell_MiB"] = static_cast<double>(std::filesystem::file_size(shell_output)) / (1024.0 * 1024.0);
        std::filesystem::remove(exported);
        std::filesystem::remove(shell_output);
    }
    state.counters["export_ms"] = bench::median(kova_ms);
    state.counters["shell_ms"] = bench::median(shell_ms);
    state.counters["ratio"] = bench::median(kova_ms) / bench::median(shell_ms);
}
BENCHMARK(BM_ExportAgainstSqliteShell)->Unit(benchmark::kMillisecond)->Iterations(3);

// "Confirm Delete" on a log of 20,000 frames with 2,000 likes and three blobs: the
// deletion with its zeroing of the freed pages and the truncating checkpoint of the log.
void BM_DeleteAll20kFrames(benchmark::State& state) {
    TempFolder dir;
    auto store = Store::open(dir.path / "kova.sqlite3");
    if (!store) {
        state.SkipWithError("store did not open");
        return;
    }
    const std::string fill =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
        "INSERT INTO frames SELECT i, 's', i, '[0.5,' || i || ',0.25]', '[0.0]', 'cold-start' FROM n;"
        "INSERT INTO events(session_id, frame_id, ts, kind, rt_ms) SELECT 's', frame_id, ts, 'like', 500 "
        "FROM frames WHERE frame_id % 10 = 0;"
        "INSERT INTO blobs VALUES ('reward_model', randomblob(400)), ('signature_book', randomblob(40000)), "
        "('calibration', randomblob(60));";
    for (auto _ : state) {
        state.PauseTiming();
        sqlite3_exec(store->db.get(), fill.c_str(), nullptr, nullptr, nullptr);
        state.ResumeTiming();
        if (auto deleted = store->delete_all(); !deleted) {
            state.SkipWithError(deleted.error().text().c_str());
            return;
        }
    }
}
BENCHMARK(BM_DeleteAll20kFrames)->Unit(benchmark::kMillisecond)->Iterations(5);

// Start-up's opening of a database of 200,000 frames and 20,000 likes, most of it the
// quick integrity check, which reads every page (from the system's file cache here:
// the file was just written).
void BM_OpenChecked200kFrames(benchmark::State& state) {
    TempFolder dir;
    {
        auto store = Store::open(dir.path / "kova.sqlite3");
        if (!store) {
            state.SkipWithError("store did not open");
            return;
        }
        fill_long_log(*store);
        (void)store->checkpoint_and_truncate();
    }
    for (auto _ : state) {
        auto store = Store::open(dir.path / "kova.sqlite3");
        if (!store) {
            state.SkipWithError(store.error().text().c_str());
            return;
        }
        benchmark::DoNotOptimize(store->db.get());
    }
    state.counters["database_MiB"] =
        static_cast<double>(std::filesystem::file_size(dir.path / "kova.sqlite3")) / (1024.0 * 1024.0);
}
BENCHMARK(BM_OpenChecked200kFrames)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
