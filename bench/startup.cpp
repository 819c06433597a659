// Start-up as the program does it, from the start hook to the first picture
// (start_up, then the first update), on a data folder whose log holds 0, 1,000,000 and
// 3,000,000 frames (bench/long_log.hpp) with consent granted: with the database's pages
// in the system's file cache (as just after a run) and out of it (as after a reboot:
// the database files are flushed and dropped from the cache before each start). A brief
// run (a small --benchmark_min_time, as the test command's smoke run passes) uses logs
// of 0 and 2,000 frames.
//
// Each size starts three times in the cache, then three times out of it (once each in
// a brief run), and reports the median and the longest of each (`cached_ms`, `cold_ms`;
// the benchmark's own time is `cold_ms`); `cold_resident_pct` is the share of the
// database's pages still in the cache just before a start out of it, which shows that
// the eviction took (it cannot on a file system that keeps files in memory, such as
// tmpfs: set TMPDIR to a folder on a disk there). The label is the last start-up's
// status line.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/frame_loop.hpp"
#include "app/start_up.hpp"
#include "long_log.hpp"
#include "support/temp_folder.hpp"

namespace kova {
namespace {

// The files SQLite keeps for the database at `database`.
std::vector<std::filesystem::path> database_files(const std::filesystem::path& database) {
    std::vector<std::filesystem::path> files{database};
    for (const char* ending : {"-wal", "-shm"}) {
        std::filesystem::path companion = database;
        companion += ending;
        if (std::filesystem::exists(companion)) files.push_back(companion);
    }
    return files;
}

// Writes the files' dirty pages to the disk and drops all their pages from the cache.
bool evict(const std::filesystem::path& database) {
    bool dropped = true;
    for (const auto& file : database_files(database)) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        dropped = ::fdatasync(fd) == 0 && ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0 && dropped;
        ::close(fd);
    }
    return dropped;
}

// The share of the database file's pages in the cache, in percent.
double resident_percent(const std::filesystem::path& database) {
    const int fd = ::open(database.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    const auto size = static_cast<std::size_t>(std::filesystem::file_size(database));
    double percent = -1;
    if (void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0); mapped != MAP_FAILED) {
        const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        std::vector<unsigned char> in_core((size + page - 1) / page);
        if (::mincore(mapped, size, in_core.data()) == 0) {
            std::size_t resident = 0;
            for (unsigned char each : in_core) resident += each & 1;
            percent = 100.0 * static_cast<double>(resident) / static_cast<double>(in_core.size());
        }
        ::munmap(mapped, size);
    }
    ::close(fd);
    return percent;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// `starts` start-ups with the pages in the cache, then as many out of it.
void BM_StartUp(benchmark::State& state, std::int64_t frames, int starts) {
    test::TempHome home;
    std::filesystem::create_directories(home.data_dir());
    const std::filesystem::path database = home.data_dir() / "kova.sqlite3";
    const auto written_at = std::chrono::steady_clock::now();
    auto log = bench::write_long_log(database, frames);
    if (!log) {
        state.SkipWithError(log.error().text().c_str());
        return;
    }
    state.counters["generate_s"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - written_at).count();
    // A first run makes the data folder's key files, as the first start of the program does.
    {
        App first = start_up();
        update_before_panels(first, FrameInput{});
    }
    std::vector<double> cached_ms, cold_ms, cold_resident;
    for (auto _ : state) {
        for (const bool cached : {true, false}) {
            for (int i = 0; i < starts; ++i) {
                if (!cached) {
                    if (!evict(database)) {
                        state.SkipWithError("the database files could not be dropped from the cache");
                        return;
                    }
                    cold_resident.push_back(resident_percent(database));
                }
                const auto begin = std::chrono::steady_clock::now();
                App app = start_up();
                update_before_panels(app, FrameInput{});
                benchmark::DoNotOptimize(app.frame.picture_rgba.data());
                (cached ? cached_ms : cold_ms)
                    .push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
                state.SetLabel(app.status_message);
            }
        }
        state.SetIterationTime(median(cold_ms) / 1000.0);
    }
    state.counters["frames"] = static_cast<double>(log->frames);
    state.counters["events"] = static_cast<double>(log->events);
    state.counters["sessions"] = static_cast<double>(log->sessions);
    state.counters["database_MiB"] = static_cast<double>(std::filesystem::file_size(database)) / (1024.0 * 1024.0);
    state.counters["cached_ms"] = median(cached_ms);
    state.counters["cached_max_ms"] = *std::max_element(cached_ms.begin(), cached_ms.end());
    state.counters["cold_ms"] = median(cold_ms);
    state.counters["cold_max_ms"] = *std::max_element(cold_ms.begin(), cold_ms.end());
    state.counters["cold_resident_pct"] = median(cold_resident);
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
    const bool brief = kova::brief_run(argc, argv);
    const std::vector<std::int64_t> sizes = brief ? std::vector<std::int64_t>{0, 2000}
                                                  : std::vector<std::int64_t>{0, 1'000'000, 3'000'000};
    for (const std::int64_t frames : sizes) {
        const std::string name = "BM_StartUp/" + std::to_string(frames) + "_frames";
        benchmark::RegisterBenchmark(name.c_str(), kova::BM_StartUp, frames, brief ? 1 : 3)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
