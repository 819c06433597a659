// The renderer gives, byte for byte, what the picture formulas give when evaluated
// literally pixel by pixel, for every combination of the optional stages, with four
// lanes and with eight.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "latent/latent.hpp"
#include "render/pixel_field.hpp"
#include "render/reference_render.hpp"

namespace kova {
namespace {

// First differing byte as "row,column,channel", or "" when the buffers agree.
std::string first_difference(const PixelBytes& a, const PixelBytes& b) {
    for (std::size_t n = 0; n < kFieldBytes; ++n) {
        if (a[n] != b[n]) {
            return std::to_string(n / 300) + "," + std::to_string(n / 3 % 100) + "," +
                   std::to_string(n % 3) + ": " + std::to_string(a[n]) + " vs " + std::to_string(b[n]);
        }
    }
    return "";
}

// Each case runs with both lane widths; eight lanes only where the processor has AVX2.
class RenderReference : public ::testing::TestWithParam<RenderLanes> {
protected:
    void SetUp() override {
        if (!render_lanes_supported(GetParam()))
            GTEST_SKIP() << "this processor lacks AVX2, so the eight-lane renderer cannot be checked here";
    }

    // Renders into `field` (whose working memory may hold an earlier render) and
    // compares with the literal formulas.
    void expect_matches_reference(PixelField& field, const Latent& l, float t, std::uint32_t render_seed,
                                  const std::string& what) {
        field.render_seed = render_seed;
        field.scratch.lanes = GetParam();
        render_pixel_field(field, l, t);
        PixelBytes expected{};
        reference::render_reference(expected, render_seed, l, t);
        EXPECT_EQ(first_difference(field.pixels, expected), "") << what;
    }
    void expect_matches_reference(const Latent& l, float t, std::uint32_t render_seed, const std::string& what) {
        PixelField field;
        expect_matches_reference(field, l, t, render_seed, what);
    }
};

INSTANTIATE_TEST_SUITE_P(Lanes, RenderReference, ::testing::Values(RenderLanes::four, RenderLanes::eight),
                         [](const auto& info) { return info.param == RenderLanes::four ? "Four" : "Eight"; });

// Each bit switches one optional stage on or off: mirrors, radial fold, lattice,
// grain, contrast, posterisation and detail noise.
Latent with_switches(Latent l, unsigned bits) {
    auto set = [&](std::size_t dim, unsigned bit, float on, float off) { l[dim] = (bits >> bit) & 1 ? on : off; };
    set(6, 0, 0.75f, 0.25f);   // sym_h
    set(7, 1, 0.9f, 0.5f);     // sym_v
    set(8, 2, 0.6f, 0.1f);     // sym_radial
    set(16, 3, 0.4f, 0.05f);   // periodicity
    set(12, 4, 0.3f, 0.0f);    // noise_level
    set(5, 5, 0.85f, 0.5f);    // contrast
    set(10, 6, 0.8f, 0.5f);    // edge_density
    set(22, 7, 0.7f, 0.2f);    // perturbation
    return l;
}

// One field renders all combinations in turn, as the frame loop reuses the App's
// field, so nothing an earlier render leaves in the working memory may show.
TEST_P(RenderReference, EveryStageCombination) {
    Rng rng = Rng::from_seed(2024);
    PixelField field;
    for (unsigned bits = 0; bits < 256; ++bits) {
        const Latent l = with_switches(uniform_latent(rng), bits);
        const float t = rng.unit_float() * 6.0f;
        expect_matches_reference(field, l, t, static_cast<std::uint32_t>(rng.next_u32()),
                                 "switches " + std::to_string(bits));
    }
}

TEST_P(RenderReference, SampledLatentsAndTimes) {
    Rng rng = Rng::from_seed(7);
    const float times[] = {0.0f, 0.016f, 1.9999f, 5.5f, 250.0f};
    for (int n = 0; n < 40; ++n) {
        const Latent l = uniform_latent(rng);
        expect_matches_reference(l, times[n % 5], 504776704u, "sample " + std::to_string(n));
    }
    expect_matches_reference(neutral_latent(), 0.0f, 504776704u, "neutral");
}

TEST_P(RenderReference, ExtremeAndOutOfRangeValues) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    Latent zeros{}, ones{};
    ones.fill(1.0f);
    expect_matches_reference(zeros, 0.0f, 1u, "all 0");
    expect_matches_reference(ones, 3.0f, 1u, "all 1");

    Rng rng = Rng::from_seed(99);
    const float odd_values[] = {-0.5f, 1.5f, -3.0f, 2.0f, kNaN};
    for (std::size_t dim = 0; dim < kLatentDims; ++dim) {
        for (float value : odd_values) {
            Latent l = with_switches(uniform_latent(rng), rng.next_u32() & 0xFF);
            l[dim] = value;
            expect_matches_reference(l, 1.25f, 42u, "dim " + std::to_string(dim) + " = " + std::to_string(value));
        }
    }
    for (float t : {-7.5f, 1e7f, kInf, kNaN}) {
        const Latent l = with_switches(uniform_latent(rng), 0xFF);
        expect_matches_reference(l, t, 42u, "t = " + std::to_string(t));
    }
}

}  // namespace
}  // namespace kova
