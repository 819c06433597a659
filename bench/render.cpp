// Cost of one re-render and measurement of the picture, as the frame loop pays it on
// every GUI update.
#include <benchmark/benchmark.h>

#include "features/features.hpp"
#include "latent/latent.hpp"
#include "render/pixel_field.hpp"

namespace kova {
namespace {

constexpr std::uint32_t kRenderSeed = 504776704;

// A latent from the cold pool's generator, as the first frames of a run look.
Latent sampled_latent() {
    Rng rng = Rng::from_start_time(1700000000000);
    return uniform_latent(rng);
}

// Every optional stage switched on: radial fold, six octaves, lattice, contrast,
// posterisation, grain and detail noise; no mirror, which would share more work.
Latent worst_case_latent() {
    Latent l = sampled_latent();
    l[5] = 0.8f;   // contrast
    l[6] = 0.2f;   // sym_h
    l[7] = 0.2f;   // sym_v
    l[8] = 0.9f;   // sym_radial
    l[9] = 1.0f;   // spatial_freq: most cells per octave
    l[10] = 0.8f;  // edge_density
    l[12] = 0.5f;  // noise_level
    l[16] = 0.6f;  // periodicity
    l[18] = 1.0f;  // fractal_bias: six octaves
    l[22] = 0.7f;  // perturbation
    return l;
}

void render_case(benchmark::State& state, const Latent& latent) {
    PixelField field;
    field.render_seed = kRenderSeed;
    float t = 0.0f;
    for (auto _ : state) {
        render_pixel_field(field, latent, t);
        benchmark::DoNotOptimize(field.pixels.data());
        t += 0.016f;
    }
}

void BM_RenderNeutral(benchmark::State& state) { render_case(state, neutral_latent()); }
void BM_RenderSampled(benchmark::State& state) { render_case(state, sampled_latent()); }
void BM_RenderWorstCase(benchmark::State& state) { render_case(state, worst_case_latent()); }

void BM_MeasureFeatures(benchmark::State& state) {
    PixelField field;
    field.render_seed = kRenderSeed;
    render_pixel_field(field, sampled_latent(), 0.0f);
    for (auto _ : state) {
        FrameFeatures f = measure_features(field.pixels);
        benchmark::DoNotOptimize(f);
    }
}

void BM_RenderAndMeasureWorstCase(benchmark::State& state) {
    const Latent latent = worst_case_latent();
    PixelField field;
    field.render_seed = kRenderSeed;
    float t = 0.0f;
    for (auto _ : state) {
        render_pixel_field(field, latent, t);
        FrameFeatures f = measure_features(field.pixels);
        benchmark::DoNotOptimize(f);
        t += 0.016f;
    }
}

BENCHMARK(BM_RenderNeutral)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderSampled)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderWorstCase)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MeasureFeatures)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderAndMeasureWorstCase)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kova

BENCHMARK_MAIN();
