// Cost of measuring the frame features against the literal transcription of their
// formulas, compiled with the same flags, on the same pictures in the same process.
// Each iteration times one pass of each over the case's pictures, the two in turn, so
// that a change of load on the machine falls on both; the ratio is that of the two
// medians.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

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

template <class Measure>
double pass_ns(const Pictures& pictures, Measure measure) {
    const auto begin = std::chrono::steady_clock::now();
    for (const PixelBytes& px : pictures) {
        FrameFeatures f = measure(px);
        benchmark::DoNotOptimize(f);
    }
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - begin).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_FeaturesAgainstReference(benchmark::State& state, Pictures (*make)()) {
    const Pictures pictures = make();
    std::vector<double> measured, reference;
    for (auto _ : state) {
        measured.push_back(pass_ns(pictures, measure_features));
        reference.push_back(pass_ns(pictures, reference::measure_reference));
    }
    const double per_picture = 1000.0 * static_cast<double>(pictures.size());
    state.counters["features_us"] = median(measured) / per_picture;
    state.counters["reference_us"] = median(reference) / per_picture;
    state.counters["ratio"] = median(measured) / median(reference);
}

BENCHMARK_CAPTURE(BM_FeaturesAgainstReference, cold_pool, cold_pool_pictures)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FeaturesAgainstReference, busy, busy_picture)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FeaturesAgainstReference, uniform, uniform_pictures)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FeaturesAgainstReference, noise, noise_picture)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kova

BENCHMARK_MAIN();
