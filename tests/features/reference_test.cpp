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

}  // namespace
}  // namespace kova
