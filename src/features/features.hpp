// The 12 features measured on every rendered picture, and the Welford accumulator
// kept over liked frames.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "render/pixel_field.hpp"

namespace kova {

inline constexpr std::size_t kFeatureCount = 12;

// Positions in FrameFeatures.
namespace feature_at {
inline constexpr std::size_t kMeanRed = 0;
inline constexpr std::size_t kMeanGreen = 1;
inline constexpr std::size_t kMeanBlue = 2;
inline constexpr std::size_t kMeanLuma = 3;
inline constexpr std::size_t kLumaVariance = 4;
inline constexpr std::size_t kEntropy = 5;
inline constexpr std::size_t kEdgeFraction = 6;
inline constexpr std::size_t kHSymmetry = 7;
inline constexpr std::size_t kVSymmetry = 8;
inline constexpr std::size_t kRedMinusGreen = 9;
inline constexpr std::size_t kGreenMinusBlue = 10;
inline constexpr std::size_t kEdgeEmphasis = 11;
static_assert(kEdgeEmphasis + 1 == kFeatureCount);
}  // namespace feature_at

// mean_red, mean_green, mean_blue, mean_luma, luma_variance, entropy, edge_fraction,
// h_symmetry, v_symmetry, red_minus_green, green_minus_blue, edge_emphasis.
using FrameFeatures = std::array<float, kFeatureCount>;

FrameFeatures measure_features(const PixelBytes& pixels);

// Running mean and sum of squared deviations (Welford) over D-value vectors.
template <std::size_t D>
struct RunningStats {
    std::array<float, D> mean{};
    std::array<float, D> m2{};
    std::uint32_t n = 0;

    void push(const std::array<float, D>& x) {
        n = n + 1;
        const float a = 1.0f / static_cast<float>(n);
        for (std::size_t j = 0; j < D; ++j) {
            const float d = x[j] - mean[j];
            mean[j] = a * d + mean[j];
            m2[j] = d * (x[j] - mean[j]) + m2[j];
        }
    }
};

}  // namespace kova
