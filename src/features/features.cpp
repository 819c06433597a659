// Measurement of the 12 frame features: colour means, luma spread and entropy,
// horizontal edges and the two mirror symmetries.
#include "features/features.hpp"

#include <cmath>
#include <cstdlib>

#include "common/numeric.hpp"

namespace kova {

namespace {

constexpr int kSide = kFieldSide;
constexpr float kPixelCount = 10000.0f;

inline std::size_t byte_at(int row, int column, int channel) {
    return (static_cast<std::size_t>(row) * kSide + static_cast<std::size_t>(column)) * 3 +
           static_cast<std::size_t>(channel);
}

// |a − b| / 255 for two channel bytes.
inline float channel_step(std::uint8_t a, std::uint8_t b) {
    return static_cast<float>(std::abs(int{a} - int{b})) / 255.0f;
}

// Sum over one pixel pair of the three channel differences, R then G then B.
inline float add_pixel_difference(float sum, const PixelBytes& px, std::size_t a, std::size_t b) {
    for (std::size_t c = 0; c < 3; ++c) sum = sum + channel_step(px[a + c], px[b + c]);
    return sum;
}

}  // namespace

FrameFeatures measure_features(const PixelBytes& px) {
    static_assert(sizeof(PixelBytes) == kFieldBytes, "the picture is always 100 x 100 RGB");

    float sum_r = 0.0f, sum_g = 0.0f, sum_b = 0.0f, sum_y = 0.0f, sum_yy = 0.0f;
    std::array<std::uint32_t, 32> histogram{};
    for (std::size_t at = 0; at < kFieldBytes; at += 3) {
        const float r = static_cast<float>(px[at]) / 255.0f;
        const float g = static_cast<float>(px[at + 1]) / 255.0f;
        const float b = static_cast<float>(px[at + 2]) / 255.0f;
        const float y = b * 0.114f + (r * 0.299f + g * 0.587f);
        sum_r = sum_r + r;
        sum_g = sum_g + g;
        sum_b = sum_b + b;
        sum_y = sum_y + y;
        sum_yy = sum_yy + y * y;
        std::uint32_t bin = saturate_u32(y * 31.0f);
        if (bin > 31) bin = 31;
        histogram[bin] += 1;
    }

    float entropy = 0.0f;
    for (const std::uint32_t count : histogram) {
        if (count == 0) continue;
        const float p = static_cast<float>(count) / kPixelCount;
        entropy = entropy - p * std::log2(p);
    }

    std::uint32_t edges = 0;
    for (int i = 0; i < kSide; ++i) {
        for (int k = 0; k + 1 < kSide; ++k) {
            int d = 0;
            for (int c = 0; c < 3; ++c) d += std::abs(int{px[byte_at(i, k, c)]} - int{px[byte_at(i, k + 1, c)]});
            if (d > 60) ++edges;
        }
    }

    float lr_difference = 0.0f;
    for (int i = 0; i < kSide; ++i) {
        for (int c = 0; c < kSide / 2; ++c) {
            lr_difference = add_pixel_difference(lr_difference, px, byte_at(i, c, 0),
                                                 byte_at(i, kSide - 1 - c, 0));
        }
    }
    float tb_difference = 0.0f;
    for (int i = 0; i < kSide / 2; ++i) {
        for (int k = 0; k < kSide; ++k) {
            tb_difference = add_pixel_difference(tb_difference, px, byte_at(i, k, 0),
                                                 byte_at(kSide - 1 - i, k, 0));
        }
    }

    FrameFeatures f{};
    f[0] = sum_r / kPixelCount;
    f[1] = sum_g / kPixelCount;
    f[2] = sum_b / kPixelCount;
    f[3] = sum_y / kPixelCount;
    f[4] = std::fmax(0.0f, sum_yy / kPixelCount - f[3] * f[3]);
    f[5] = clamp01(entropy / 5.0f);
    f[6] = std::fmin(1.0f, static_cast<float>(edges) / kPixelCount);
    f[7] = 1.0f - std::fmin(1.0f, lr_difference / 15000.0f);
    f[8] = 1.0f - std::fmin(1.0f, tb_difference / 15000.0f);
    f[9] = f[0] - f[1];
    f[10] = f[1] - f[2];
    f[11] = std::fmin(1.0f, 4.0f * f[6]);
    return f;
}

}  // namespace kova
