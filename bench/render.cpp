// Cost of one re-render and measurement of the picture, as the frame loop pays it on
// every GUI update, with each of the renderer's lane widths.
#include <benchmark/benchmark.h>

#include "against_reference.hpp"
#include "features/features.hpp"
#include "latent/latent.hpp"
#include "render/pixel_field.hpp"
#include "render/reference_render.hpp"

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

// The 48 latents of a run's cold pool, shown in turn: the mix of stages a viewer sees.
ColdPool cold_pool() {
    Rng rng = Rng::from_start_time(1700000000000);
    return build_cold_pool(rng);
}

// Sets `field` to render with `lanes`; false (and the benchmark skipped) where the
// processor lacks them.
bool use_lanes(benchmark::State& state, PixelField& field, RenderLanes lanes) {
    field.render_seed = kRenderSeed;
    field.scratch.lanes = lanes;
    if (render_lanes_supported(lanes)) return true;
    state.SkipWithError("this processor lacks AVX2; eight lanes are not available");
    return false;
}

// Renders latents[n % size] at advancing times, measuring the picture too if asked.
template <std::size_t N>
void render_case(benchmark::State& state, RenderLanes lanes, const std::array<Latent, N>& latents, bool measure) {
    PixelField field;
    if (!use_lanes(state, field, lanes)) return;
    float t = 0.0f;
    std::size_t n = 0;
    for (auto _ : state) {
        render_pixel_field(field, latents[n], t);
        benchmark::DoNotOptimize(field.pixels.data());
        if (measure) {
            FrameFeatures f = measure_features(field.pixels);
            benchmark::DoNotOptimize(f);
        }
        t += 0.016f;
        n = n + 1 == N ? 0 : n + 1;
    }
}

void BM_RenderNeutral(benchmark::State& state, RenderLanes lanes) {
    render_case(state, lanes, std::array<Latent, 1>{neutral_latent()}, false);
}
void BM_RenderSampled(benchmark::State& state, RenderLanes lanes) {
    render_case(state, lanes, std::array<Latent, 1>{sampled_latent()}, false);
}
void BM_RenderColdPool(benchmark::State& state, RenderLanes lanes) { render_case(state, lanes, cold_pool(), false); }
void BM_RenderWorstCase(benchmark::State& state, RenderLanes lanes) {
    render_case(state, lanes, std::array<Latent, 1>{worst_case_latent()}, false);
}
void BM_RenderAndMeasureSampled(benchmark::State& state, RenderLanes lanes) {
    render_case(state, lanes, std::array<Latent, 1>{sampled_latent()}, true);
}
void BM_RenderAndMeasureColdPool(benchmark::State& state, RenderLanes lanes) {
    render_case(state, lanes, cold_pool(), true);
}
void BM_RenderAndMeasureWorstCase(benchmark::State& state, RenderLanes lanes) {
    render_case(state, lanes, std::array<Latent, 1>{worst_case_latent()}, true);
}

void BM_MeasureFeatures(benchmark::State& state) {
    PixelField field;
    field.render_seed = kRenderSeed;
    render_pixel_field(field, sampled_latent(), 0.0f);
    for (auto _ : state) {
        FrameFeatures f = measure_features(field.pixels);
        benchmark::DoNotOptimize(f);
    }
}

// The renderer against the literal, pixel-by-pixel transcription of the picture
// formulas (compiled with the same flags), on the same latents at the same times.
template <std::size_t N>
void against_reference_case(benchmark::State& state, RenderLanes lanes, const std::array<Latent, N>& latents) {
    PixelField field;
    if (!use_lanes(state, field, lanes)) return;
    PixelBytes reference_pixels{};
    auto each_latent = [&](auto&& render) {
        return [&latents, render] {
            float t = 0.0f;
            for (const Latent& latent : latents) {
                render(latent, t);
                t += 0.016f;
            }
        };
    };
    bench::against_reference(
        state, static_cast<int>(N), each_latent([&](const Latent& l, float t) {
            render_pixel_field(field, l, t);
            benchmark::DoNotOptimize(field.pixels.data());
        }),
        each_latent([&](const Latent& l, float t) {
            reference::render_reference(reference_pixels, kRenderSeed, l, t);
            benchmark::DoNotOptimize(reference_pixels.data());
        }));
}

void BM_RenderAgainstReferenceSampled(benchmark::State& state, RenderLanes lanes) {
    against_reference_case(state, lanes, std::array<Latent, 1>{sampled_latent()});
}
void BM_RenderAgainstReferenceColdPool(benchmark::State& state, RenderLanes lanes) {
    against_reference_case(state, lanes, cold_pool());
}
void BM_RenderAgainstReferenceWorstCase(benchmark::State& state, RenderLanes lanes) {
    against_reference_case(state, lanes, std::array<Latent, 1>{worst_case_latent()});
}

#define KOVA_RENDER_BENCHMARK(name)                                                       \
    BENCHMARK_CAPTURE(name, four_lanes, RenderLanes::four)->Unit(benchmark::kMicrosecond); \
    BENCHMARK_CAPTURE(name, eight_lanes, RenderLanes::eight)->Unit(benchmark::kMicrosecond)

KOVA_RENDER_BENCHMARK(BM_RenderNeutral);
KOVA_RENDER_BENCHMARK(BM_RenderSampled);
KOVA_RENDER_BENCHMARK(BM_RenderColdPool);
KOVA_RENDER_BENCHMARK(BM_RenderWorstCase);
KOVA_RENDER_BENCHMARK(BM_RenderAndMeasureSampled);
KOVA_RENDER_BENCHMARK(BM_RenderAndMeasureColdPool);
KOVA_RENDER_BENCHMARK(BM_RenderAndMeasureWorstCase);
KOVA_RENDER_BENCHMARK(BM_RenderAgainstReferenceSampled);
KOVA_RENDER_BENCHMARK(BM_RenderAgainstReferenceColdPool);
KOVA_RENDER_BENCHMARK(BM_RenderAgainstReferenceWorstCase);
BENCHMARK(BM_MeasureFeatures)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kova

BENCHMARK_MAIN();
