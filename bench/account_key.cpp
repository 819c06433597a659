// The start-up's key step as the window waits for it: the key's thread started, the
// account's protection made ready and kova.key read, until the key arrives. It runs
// in whatever desktop the benchmark starts in: without a session bus (as in CI), on a
// bus without a keyring, or with one (tests/keyring/with_keyring.sh).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "app/key_arrival.hpp"
#include "support/temp_folder.hpp"

namespace kova {
namespace {

void BM_KeyAtStartUp(benchmark::State& state) {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    std::optional<std::string> address = bus ? std::optional<std::string>(bus) : std::nullopt;
    test::TempHome home;  // its own folders, and no bus
    if (address) setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
    {
        KeyArrival first(home.data_dir());  // makes the keys
        KeyNews made = first.news(kKeyStartWait);
        if (made.kind != KeyNews::Kind::Loaded) state.SkipWithError(("no key: " + made.error.text()).c_str());
    }
    for (auto _ : state) {
        KeyArrival arrival(home.data_dir());
        KeyNews news = arrival.news(kKeyStartWait);
        if (news.kind != KeyNews::Kind::Loaded) {
            state.SkipWithError(("no key: " + std::to_string(static_cast<int>(news.kind)) + " " + news.error.text()).c_str());
            break;
        }
        benchmark::DoNotOptimize(news.key);
    }
}
BENCHMARK(BM_KeyAtStartUp)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kova

BENCHMARK_MAIN();
