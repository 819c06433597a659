// The start-up's key step as the window waits for it: the key's thread started, the
// account's protection made ready and kova.key read, until the key arrives. Without a
// session bus by default (as in CI); with KOVA_BENCH_BUS=private it keeps the session
// bus it was started on, which must be a private one: under dbus-run-session (a bus
// without a keyring) or tests/keyring/with_keyring.sh (a keyring).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "app/key_arrival.hpp"
#include "protect/protect.hpp"
#include "support/temp_folder.hpp"

namespace kova {
namespace {

// The session bus the benchmark was started on, when asked to keep it.
std::optional<std::string> kept_bus() {
    const char* keep = std::getenv("KOVA_BENCH_BUS");
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!keep || std::string(keep) != "private" || !bus) return std::nullopt;
    return std::string(bus);
}

// A home with its keys made, on the kept bus if any (read before the home drops it).
struct KeyHome {
    std::optional<std::string> bus = kept_bus();
    test::TempHome home;
    bool ready = false;

    explicit KeyHome(benchmark::State& state) {
        if (bus) setenv("DBUS_SESSION_BUS_ADDRESS", bus->c_str(), 1);
        KeyArrival first(home.data_dir());  // makes the keys
        KeyNews made = first.news(kKeyStartWait);
        ready = made.kind == KeyNews::Kind::Loaded;
        if (!ready) state.SkipWithError(("no key: " + made.error.text()).c_str());
    }
};

void BM_KeyAtStartUp(benchmark::State& state) {
    KeyHome keys(state);
    if (!keys.ready) return;
    for (auto _ : state) {
        KeyArrival arrival(keys.home.data_dir());
        KeyNews news = arrival.news(kKeyStartWait);
        if (news.kind != KeyNews::Kind::Loaded) {
            state.SkipWithError("the key did not arrive within the start-up's wait");
            break;
        }
        benchmark::DoNotOptimize(news.key);
    }
}
BENCHMARK(BM_KeyAtStartUp)->Unit(benchmark::kMillisecond);

// The key file read on the calling thread, as start-up read it before the key had a
// thread of its own: what the thread and the keyring add is the difference.
void BM_KeyFileOnThisThread(benchmark::State& state) {
    KeyHome keys(state);
    if (!keys.ready) return;
    for (auto _ : state) {
        auto key = load_or_create_key(keys.home.data_dir());
        if (!key) {
            state.SkipWithError("no key");
            break;
        }
        benchmark::DoNotOptimize(*key);
    }
}
BENCHMARK(BM_KeyFileOnThisThread)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kova

BENCHMARK_MAIN();
