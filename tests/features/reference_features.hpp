// A literal transcription of the feature formulas, pass by pass, kept apart from the
// production measurement so that its shared tables and interleaved sums can be
// checked against the formulas value for value.
#pragma once

#include <cmath>
#include <cstdlib>

#include "features/features.hpp"

namespace kova::reference {

// Computes the twelve frame features straight from their formulas, one pass for each group:
// channel, luma and histogram sums, then entropy, horizontal edges and the two mirror differences.
// The results are compared for exact equality, so the float type, the grouping of terms and the
// order of additions are part of the definition; regrouping a sum can change the last bit.
inline FrameFeatures measure_reference(const PixelBytes& px) {
    auto at = [](int row, int column, int channel) {
        return static_cast<std::size_t>((row * 100 + column) * 3 + channel);
    };
    float sum_r = 0.0f, sum_g = 0.0f, sum_b = 0.0f, sum_y = 0.0f, sum_yy = 0.0f;
    std::array<std::uint32_t, 32> histogram{};
    for (int i = 0; i < 100; ++i) {
        for (int k = 0; k < 100; ++k) {
            const float r = static_cast<float>(px[at(i, k, 0)]) / 255.0f;
            const float g = static_cast<float>(px[at(i, k, 1)]) / 255.0f;
            const float b = static_cast<float>(px[at(i, k, 2)]) / 255.0f;
            const float y = b * 0.114f + (r * 0.299f + g * 0.587f);
            sum_r = sum_r + r;
            sum_g = sum_g + g;
            sum_b = sum_b + b;
            sum_y = sum_y + y;
            sum_yy = sum_yy + y * y;
            const float scaled = y * 31.0f;
            // The cast drops the fraction, so luma 0.98 gives 30.4 and bin 30. The cap at 31 keeps
            // a luma rounded above 1 inside the 32 bins.
            const std::uint32_t bin = scaled <= 0.0f ? 0u : static_cast<std::uint32_t>(std::fmin(scaled, 31.0f));
            histogram[bin] += 1;
        }
    }
    float entropy = 0.0f;
    for (std::uint32_t count : histogram) {
        // An empty bin would give 0 * log2(0), which is not a number and would spoil the whole
        // sum.
        if (count == 0) continue;
        const float p = static_cast<float>(count) / 10000.0f;
        entropy = entropy - p * std::log2(p);
    }
    std::uint32_t edges = 0;
    for (int i = 0; i < 100; ++i) {
        for (int k = 0; k < 99; ++k) {
            int d = 0;
            for (int c = 0; c < 3; ++c) d += std::abs(int{px[at(i, k, c)]} - int{px[at(i, k + 1, c)]});
            if (d > 60) ++edges;
        }
    }
    float lr = 0.0f;
    for (int i = 0; i < 100; ++i)
        for (int c = 0; c < 50; ++c)
            for (int ch = 0; ch < 3; ++ch)
                lr = lr + static_cast<float>(std::abs(int{px[at(i, c, ch)]} - int{px[at(i, 99 - c, ch)]})) / 255.0f;
    float tb = 0.0f;
    for (int i = 0; i < 50; ++i)
        for (int k = 0; k < 100; ++k)
            for (int ch = 0; ch < 3; ++ch)
                tb = tb + static_cast<float>(std::abs(int{px[at(i, k, ch)]} - int{px[at(99 - i, k, ch)]})) / 255.0f;

    FrameFeatures f{};
    f[0] = sum_r / 10000.0f;
    f[1] = sum_g / 10000.0f;
    f[2] = sum_b / 10000.0f;
    f[3] = sum_y / 10000.0f;
    // Rounding can leave a tiny negative difference for a uniform picture.
    f[4] = std::fmax(0.0f, sum_yy / 10000.0f - f[3] * f[3]);
    // 5 bits is log2(32), the entropy of 32 equally filled bins.
    f[5] = std::fmin(1.0f, std::fmax(0.0f, entropy / 5.0f));
    f[6] = std::fmin(1.0f, static_cast<float>(edges) / 10000.0f);
    // 100 rows * 50 pairs * 3 channels = 15000 terms of at most 1 each; the top-bottom sum has as
    // many.
    f[7] = 1.0f - std::fmin(1.0f, lr / 15000.0f);
    f[8] = 1.0f - std::fmin(1.0f, tb / 15000.0f);
    f[9] = f[0] - f[1];
    f[10] = f[1] - f[2];
    // Reaches 1 once a quarter of the picture counts as edges.
    f[11] = std::fmin(1.0f, 4.0f * f[6]);
    return f;
}

}  // namespace kova::reference
