// One identity probe against a book of 10 to 10,000 enrolled viewers, as the frame loop
// runs it on every interface frame.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "app/app.hpp"
#include "app/run_identity_probe.hpp"
#include "support/viewer_book.hpp"

namespace {

constexpr std::int64_t kStart = 1'700'000'000'000;

// The session's values come from k and i alone, so every book size is probed with the same twelve
// likes.
kova::App app_with_book(std::size_t viewers) {
    kova::App app;
    kova::SessionStats& s = app.session.session_stats;
    s.session_start_ms = kStart;
    s.frames_shown = 40;
    for (int k = 0; k < 12; ++k) {
        kova::Latent l{};
        // Stepping by 7 modulo 10 gives an element ten different values over the first ten likes,
        // so its spread is not zero: element 0 runs 0.0, 0.7, 0.4, 0.1.
        for (std::size_t i = 0; i < l.size(); ++i) l[i] = static_cast<float>((k * 7 + i * 3) % 10) / 10.0f;
        kova::FrameFeatures f{};
        for (std::size_t i = 0; i < f.size(); ++i) f[i] = static_cast<float>((k * 5 + i) % 8) / 8.0f;
        s.liked_latent_stats.push(l);
        s.liked_feature_stats.push(f);
        s.likes += 1;
        // Count, sum and sum of squares must grow together, as mean and variance follow from them:
        // 400 to 730 here, mean 565.
        s.rt_count += 1;
        s.rt_sum += 400 + 30 * k;
        s.rt_sq_sum += (400.0 + 30 * k) * (400.0 + 30 * k);
    }
    app.identity.viewers.replace(kova::test::viewer_book(viewers));
    return app;
}

void BM_IdentityProbe(benchmark::State& state) {
    const auto viewers = static_cast<std::size_t>(state.range(0));
    kova::App app = app_with_book(viewers);
    for (auto _ : state) {
        // The time passed stays one minute after the start, however many iterations run on this
        // same app.
        kova::run_identity_probe(app, kStart + 60'000);
        benchmark::DoNotOptimize(app.identity.probe_state.matches.data());
        benchmark::ClobberMemory();
    }
    state.counters["viewers"] = static_cast<double>(viewers);
}
BENCHMARK(BM_IdentityProbe)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
