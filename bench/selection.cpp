// The cost of choosing one model-driven frame: candidates, scoring against 64 liked
// latents, the render at t = 0 and the measurement. No consent and no store, so
// nothing is logged.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "features/features.hpp"
#include "render/pixel_field.hpp"
#include "app/advance_frame.hpp"
#include "app/scripted_app.hpp"
#include "reward/selection.hpp"

namespace kova {
namespace {

constexpr std::int64_t kStart = 1'712'345'678'901;

// A session past the cold pool with a trained model and a full list of liked latents.
test::ScriptedApp model_driven_app(Mode mode) {
    test::ScriptedApp s = test::make_scripted_app(kStart);
    App& app = s.app;
    for (std::size_t i = 0; i < kColdPoolSize; ++i) advance_frame(app);
    for (int i = 0; i < 200; ++i) {
        const Latent l = uniform_latent(app.learning.rng);
        app.learning.reward_model.update(model_input(l, ResponseContext{0.3f, 0.4f, 0.2f, 0.1f}),
                                i % 3 == 0 ? 1.0f : 0.0f);
    }
    while (app.learning.liked_latents.size() < kMaxLikedLatents) app.learning.liked_latents.push_back(uniform_latent(app.learning.rng));
    app.learning.recent_responses.assign(kMaxRecentResponses, ResponseRecord{900, true});
    app.session.session_stats.last_like_ms = kStart;
    app.learning.mode = mode;
    return s;
}

void advance_model_driven(benchmark::State& state, Mode mode) {
    test::ScriptedApp s = model_driven_app(mode);
    for (auto _ : state) {
        s.advance_ms(16);
        advance_frame(s.app);
        benchmark::DoNotOptimize(s.app.frame.current_features);
    }
}

void BM_AdvanceFrameEntertainment(benchmark::State& state) {
    advance_model_driven(state, Mode::Entertainment);
}
BENCHMARK(BM_AdvanceFrameEntertainment)->Unit(benchmark::kMicrosecond);

void BM_AdvanceFrameIdentityProbe(benchmark::State& state) {
    advance_model_driven(state, Mode::IdentityProbe);
}
BENCHMARK(BM_AdvanceFrameIdentityProbe)->Unit(benchmark::kMicrosecond);

// The render and measurement alone, the part of advance_frame this folder does not own,
// over the latents that the Entertainment benchmark chooses (their cost depends on them).
void BM_RenderAndMeasure(benchmark::State& state) {
    test::ScriptedApp s = model_driven_app(Mode::Entertainment);
    std::vector<Latent> chosen;
    for (int i = 0; i < 64; ++i) {
        advance_frame(s.app);
        chosen.push_back(s.app.frame.current_latent);
    }
    std::size_t next = 0;
    for (auto _ : state) {
        render_pixel_field(s.app.frame.pixel_field, chosen[next], 0.0f);
        s.app.frame.current_features = measure_features(s.app.frame.pixel_field.pixels);
        benchmark::DoNotOptimize(s.app.frame.current_features);
        next = (next + 1) % chosen.size();
    }
}
BENCHMARK(BM_RenderAndMeasure)->Unit(benchmark::kMicrosecond);

// The choice alone, without the render: candidates, scores and the argmax.
void choose_only(benchmark::State& state, Mode mode) {
    test::ScriptedApp s = model_driven_app(mode);
    App& app = s.app;
    const ResponseContext ctx = response_context(app.learning.recent_responses, app.session.session_stats.last_like_ms,
                                                 app.session.session_stats.frames_since_like, s.now());
    const ChoiceInputs in{app.learning.selection_settings, app.learning.reward_model, app.learning.mode, app.frame.current_latent, app.learning.liked_latents};
    for (auto _ : state) {
        const std::vector<Latent> candidates = make_candidates(app.learning.rng, in);
        const std::vector<float> scores = score_candidates(app.learning.rng, in, candidates, ctx);
        benchmark::DoNotOptimize(choose_best(scores));
    }
}

void BM_ChooseEntertainment(benchmark::State& state) { choose_only(state, Mode::Entertainment); }
BENCHMARK(BM_ChooseEntertainment)->Unit(benchmark::kMicrosecond);

void BM_ChooseIdentityProbe(benchmark::State& state) { choose_only(state, Mode::IdentityProbe); }
BENCHMARK(BM_ChooseIdentityProbe)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kova

BENCHMARK_MAIN();
