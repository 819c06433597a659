// Measurement gives, value for value, what the feature formulas give when evaluated
// literally, on rendered pictures and on noise.
#include <gtest/gtest.h>

#include "features/features.hpp"
#include "features/reference_features.hpp"
#include "latent/latent.hpp"
#include "render/pixel_field.hpp"

namespace kova {
namespace {

TEST(FeaturesReference, RenderedPictures) {
    Rng rng = Rng::from_seed(31);
    PixelField field;
    field.render_seed = 504776704;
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
