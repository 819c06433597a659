// One identity probe against a book of 1,000 enrolled viewers, as the frame loop runs it
// on every interface frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/run_identity_probe.hpp"

namespace {

constexpr std::int64_t kStart = 1'700'000'000'000;

kova::App app_with_book(std::size_t viewers) {
    kova::App app;
    kova::SessionStats& s = app.session_stats;
    s.session_start_ms = kStart;
    s.frames_shown = 40;
    for (int k = 0; k < 12; ++k) {
        kova::Latent l{};
        for (std::size_t i = 0; i < l.size(); ++i) l[i] = static_cast<float>((k * 7 + i * 3) % 10) / 10.0f;
        kova::FrameFeatures f{};
        for (std::size_t i = 0; i < f.size(); ++i) f[i] = static_cast<float>((k * 5 + i) % 8) / 8.0f;
        s.liked_latent_stats.push(l);
        s.liked_feature_stats.push(f);
        s.likes += 1;
        s.rt_count += 1;
        s.rt_sum += 400 + 30 * k;
        s.rt_sq_sum += (400.0 + 30 * k) * (400.0 + 30 * k);
    }
    for (std::size_t u = 0; u < viewers; ++u) {
        kova::UserSignature user;
        user.user_id = "00000000-0000-4000-8000-" + std::to_string(100000000000 + u);
        user.display_name = "Viewer " + std::to_string(u + 1);
        user.mean.resize(kova::kSignatureSize);
        user.var.resize(kova::kSignatureSize);
        for (std::size_t i = 0; i < kova::kSignatureSize; ++i) {
            user.mean[i] = static_cast<float>((u * 13 + i * 7) % 101) / 100.0f;
            user.var[i] = 0.005f + static_cast<float>((u + i) % 17) / 100.0f;
        }
        user.n_sessions = 1;
        app.signature_book.users.push_back(std::move(user));
    }
    return app;
}

void BM_IdentityProbe1000(benchmark::State& state) {
    kova::App app = app_with_book(1000);
    for (auto _ : state) {
        kova::run_identity_probe(app, kStart + 60'000);
        benchmark::DoNotOptimize(app.probe_state.matches.data());
        benchmark::ClobberMemory();
    }
    state.counters["viewers"] = 1000;
}
BENCHMARK(BM_IdentityProbe1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
