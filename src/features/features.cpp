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

// n / 255 for every byte value n: the channel value of a byte, and the step between
// two bytes that differ by n. Looked up rather than divided again for every pixel.
struct ByteScale {
    std::array<float, 256> of{};
    constexpr ByteScale() {
        for (int n = 0; n < 256; ++n) of[n] = static_cast<float>(n) / 255.0f;
    }
};
constexpr ByteScale kByteScale;

// |a − b| / 255 for two channel bytes.
inline float channel_step(std::uint8_t a, std::uint8_t b) { return kByteScale.of[std::abs(int{a} - int{b})]; }

// Sum over one pixel pair of the three channel differences, R then G then B.
inline float add_pixel_difference(float sum, const PixelBytes& px, std::size_t a, std::size_t b) {
    sum = sum + channel_step(px[a], px[b]);
    sum = sum + channel_step(px[a + 1], px[b + 1]);
    return sum + channel_step(px[a + 2], px[b + 2]);
}

// |R1 − R2| + |G1 − G2| + |B1 − B2| of two pixels, on the byte values.
inline int pixel_step(const PixelBytes& px, std::size_t a, std::size_t b) {
    return std::abs(int{px[a]} - int{px[b]}) + std::abs(int{px[a + 1]} - int{px[b + 1]}) +
           std::abs(int{px[a + 2]} - int{px[b + 2]});
}

}  // namespace

FrameFeatures measure_features(const PixelBytes& px) {
    static_assert(sizeof(PixelBytes) == kFieldBytes, "the picture is always 100 x 100 RGB");

    float sum_r = 0.0f, sum_g = 0.0f, sum_b = 0.0f, sum_y = 0.0f, sum_yy = 0.0f;
    // Neighbouring pixels usually share a bin; counting them into four interleaved
    // histograms keeps successive increments independent.
    std::array<std::array<std::uint32_t, 32>, 4> partial{};
    for (std::size_t at = 0; at < kFieldBytes; at += 3) {
        const float r = kByteScale.of[px[at]];
        const float g = kByteScale.of[px[at + 1]];
        const float b = kByteScale.of[px[at + 2]];
        const float y = b * 0.114f + (r * 0.299f + g * 0.587f);
        sum_r = sum_r + r;
        sum_g = sum_g + g;
        sum_b = sum_b + b;
        sum_y = sum_y + y;
        sum_yy = sum_yy + y * y;
        // min(31, uint(31 × Y)): clamping to [0, 31] first gives the same bin (NaN
        // giving 0) without a branch that the picture data would make unpredictable.
        float scaled = y * 31.0f;
        scaled = scaled > 0.0f ? scaled : 0.0f;
        scaled = scaled < 31.0f ? scaled : 31.0f;
        const auto bin = static_cast<std::uint32_t>(scaled);
        partial[at / 3 % 4][bin] += 1;
    }
    std::array<std::uint32_t, 32> histogram{};
    for (std::size_t bin = 0; bin < 32; ++bin)
        histogram[bin] = partial[0][bin] + partial[1][bin] + partial[2][bin] + partial[3][bin];

    float entropy = 0.0f;
    for (const std::uint32_t count : histogram) {
        if (count == 0) continue;
        const float p = static_cast<float>(count) / kPixelCount;
        entropy = entropy - p * std::log2(p);
    }

    std::uint32_t edges = 0;
    for (int i = 0; i < kSide; ++i) {
        for (int k = 0; k + 1 < kSide; ++k) {
            edges += pixel_step(px, byte_at(i, k, 0), byte_at(i, k + 1, 0)) > 60 ? 1u : 0u;
        }
    }

    // The two mirror sums each keep their own order (rows top to bottom, pixels left
    // to right, R, G, B); they are accumulated side by side so that their additions
    // overlap. Pair n of the left–right sum is row n / 50, column n % 50; pair n of the
    // top–bottom sum is row n / 100, column n % 100.
    float lr_difference = 0.0f;
    float tb_difference = 0.0f;
    constexpr int kPairs = kSide * kSide / 2;
    for (int n = 0; n < kPairs; ++n) {
        const int lr_row = n / (kSide / 2), lr_column = n % (kSide / 2);
        lr_difference = add_pixel_difference(lr_difference, px, byte_at(lr_row, lr_column, 0),
                                             byte_at(lr_row, kSide - 1 - lr_column, 0));
        const int tb_row = n / kSide, tb_column = n % kSide;
        tb_difference = add_pixel_difference(tb_difference, px, byte_at(tb_row, tb_column, 0),
                                             byte_at(kSide - 1 - tb_row, tb_column, 0));
    }

    using namespace feature_at;
    FrameFeatures f{};
    f[kMeanRed] = sum_r / kPixelCount;
    f[kMeanGreen] = sum_g / kPixelCount;
    f[kMeanBlue] = sum_b / kPixelCount;
    f[kMeanLuma] = sum_y / kPixelCount;
    f[kLumaVariance] = std::fmax(0.0f, sum_yy / kPixelCount - f[kMeanLuma] * f[kMeanLuma]);
    f[kEntropy] = clamp01(entropy / 5.0f);
    f[kEdgeFraction] = std::fmin(1.0f, static_cast<float>(edges) / kPixelCount);
    f[kHSymmetry] = 1.0f - std::fmin(1.0f, lr_difference / 15000.0f);
    f[kVSymmetry] = 1.0f - std::fmin(1.0f, tb_difference / 15000.0f);
    f[kRedMinusGreen] = f[kMeanRed] - f[kMeanGreen];
    f[kGreenMinusBlue] = f[kMeanGreen] - f[kMeanBlue];
    f[kEdgeEmphasis] = std::fmin(1.0f, 4.0f * f[kEdgeFraction]);
    return f;
}

}  // namespace kova
