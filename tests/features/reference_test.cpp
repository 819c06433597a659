// Measurement gives, value for value, what the feature formulas give when evaluated
// literally, on rendered pictures and on noise.
#include <gtest/gtest.h>

#include "features/features.hpp"
#include "features/reference_features.hpp"
#include "latent/latent.hpp"
#include "render/pixel_field.hpp"

namespace kova {
namespace {

// Pictures from each of the renderer's lane widths (eight only where the processor
// has AVX2).
class FeaturesOfRenderedPictures : public ::testing::TestWithParam<RenderLanes> {};

INSTANTIATE_TEST_SUITE_P(Lanes, FeaturesOfRenderedPictures, ::testing::Values(RenderLanes::four, RenderLanes::eight),
                         [](const auto& info) { return info.param == RenderLanes::four ? "Four" : "Eight"; });

TEST_P(FeaturesOfRenderedPictures, MatchTheFormulas) {
    if (!render_lanes_supported(GetParam()))
        GTEST_SKIP() << "this processor lacks AVX2, so the eight-lane renderer cannot be checked here";
    Rng rng = Rng::from_seed(31);
    PixelField field;
    field.render_seed = 504776704;
    field.scratch.lanes = GetParam();
    for (int n = 0; n < 30; ++n) {
        render_pixel_field(field, uniform_latent(rng), 0.5f * static_cast<float>(n));
        EXPECT_EQ(measure_features(field.pixels), reference::measure_reference(field.pixels)) << "picture " << n;
    }
}

TEST(FeaturesReference, RandomBytes) {
    Rng rng = Rng::from_seed(32);
    for (int n = 0; n < 5; ++n) {
        PixelBytes px{};
        for (auto& byte : px) byte = static_cast<std::uint8_t>(rng.next_u32() >> 24);
        EXPECT_EQ(measure_features(px), reference::measure_reference(px)) << "picture " << n;
    }
}

// Pictures that reach the ends of every range: each byte value in each channel and
// position of a row, the largest steps between neighbours and mirror partners, and
// one histogram bin for every pixel.
TEST(FeaturesReference, ExtremePictures) {
    struct Case {
        const char* name;
        std::uint8_t (*byte)(std::size_t n);
    };
    const Case cases[] = {
        {"every byte value", [](std::size_t n) { return static_cast<std::uint8_t>(n % 256); }},
        {"every byte value, rows shifted", [](std::size_t n) { return static_cast<std::uint8_t>((n * 7 + n / 300) % 256); }},
        {"black and white columns", [](std::size_t n) { return static_cast<std::uint8_t>(n / 3 % 2 ? 255 : 0); }},
        {"black and white rows", [](std::size_t n) { return static_cast<std::uint8_t>(n / 300 % 2 ? 255 : 0); }},
        {"one grey", [](std::size_t) { return std::uint8_t{77}; }},
        {"white", [](std::size_t) { return std::uint8_t{255}; }},
    };
    for (const Case& c : cases) {
        PixelBytes px{};
        for (std::size_t n = 0; n < px.size(); ++n) px[n] = c.byte(n);
        EXPECT_EQ(measure_features(px), reference::measure_reference(px)) << c.name;
    }
}

}  // namespace
}  // namespace kova
