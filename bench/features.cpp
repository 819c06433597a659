// Cost of measuring the frame features against the literal transcription of their
// formulas, compiled with the same flags, on the same pictures in the same process.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "against_reference.hpp"
#include "features/features.hpp"
#include "features/reference_features.hpp"
#include "latent/latent.hpp"
#include "render/pixel_field.hpp"

namespace kova {
namespace {

constexpr std::uint32_t kRenderSeed = 504776704;

using Pictures = std::vector<PixelBytes>;

PixelBytes rendered(const Latent& latent, float t) {
    PixelField field;
    field.render_seed = kRenderSeed;
    render_pixel_field(field, latent, t);
    return field.pixels;
}

// The 48 pictures of a run's cold pool, as the first frames of a run look.
Pictures cold_pool_pictures() {
    Rng rng = Rng::from_start_time(1700000000000);
    Pictures pictures;
    for (const Latent& latent : build_cold_pool(rng)) pictures.push_back(rendered(latent, 0.5f));
    return pictures;
}

// The renderer's heaviest picture: radial fold, six octaves, lattice, contrast,
// posterisation, grain and detail noise.
Pictures busy_picture() {
    Rng rng = Rng::from_start_time(1700000000000);
    Latent l = uniform_latent(rng);
    l[5] = 0.8f, l[6] = 0.2f, l[7] = 0.2f, l[8] = 0.9f, l[9] = 1.0f, l[10] = 0.8f;
    l[12] = 0.5f, l[16] = 0.6f, l[18] = 1.0f, l[22] = 0.7f;
    return {rendered(l, 0.0f)};
}

// One colour everywhere: every pixel counts into the same histogram bin, and every
// branch of the transcription goes the same way.
Pictures uniform_pictures() {
    PixelBytes black{}, white, grey;
    white.fill(255);
    grey.fill(128);
    return {black, white, grey};
}

// Independent random bytes: neighbouring pixels in different bins, and edges and
// skipped bins that no branch predictor foresees.
Pictures noise_picture() {
    std::mt19937 gen(7);
    PixelBytes px;
    for (auto& b : px) b = static_cast<std::uint8_t>(gen());
    return {px};
}

// Measures every picture of the case with `measure`.
template <class Measure>
auto measure_all(const Pictures& pictures, Measure measure) {
    return [&pictures, measure] {
        for (const PixelBytes& px : pictures) {
            FrameFeatures f = measure(px);
            benchmark::DoNotOptimize(f);
        }
    };
}

void BM_FeaturesAgainstReference(benchmark::State& state, Pictures (*make)()) {
    const Pictures pictures = make();
    bench::against_reference(state, static_cast<int>(pictures.size()), measure_all(pictures, measure_features),
                             measure_all(pictures, reference::measure_reference));
}

BENCHMARK_CAPTURE(BM_FeaturesAgainstReference, cold_pool, cold_pool_pictures)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FeaturesAgainstReference, busy, busy_picture)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FeaturesAgainstReference, uniform, uniform_pictures)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FeaturesAgainstReference, noise, noise_picture)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kova

BENCHMARK_MAIN();
