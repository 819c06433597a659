// Measurement of the 12 frame features: colour means, luma spread and entropy,
// horizontal edges and the two mirror symmetries.
#include "features/features.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>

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

// sum + |R1 − R2| / 255 + |G1 − G2| / 255 + |B1 − B2| / 255, added in that order,
// from the three byte differences of a pixel pair.
inline float add_steps(float sum, const std::uint8_t* step) {
    sum = sum + kByteScale.of[step[0]];
    sum = sum + kByteScale.of[step[1]];
    return sum + kByteScale.of[step[2]];
}

// Sixteen bytes at a time.
using Bytes16 = std::uint8_t __attribute__((vector_size(16)));

inline Bytes16 load16(const std::uint8_t* p) {
    Bytes16 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline Bytes16 lesser(Bytes16 a, Bytes16 b) { return a < b ? a : b; }
inline Bytes16 greater(Bytes16 a, Bytes16 b) { return a > b ? a : b; }

// One row, padded so that groups of sixteen bytes may run past its end.
constexpr int kRowBytes = 3 * kSide;
constexpr int kPaddedRow = 336;
using PaddedRow = std::array<std::uint8_t, kPaddedRow>;

// out[n] = |a[n] − b[n]| for the first `count` bytes (whole groups of sixteen are
// written, so out must have room for them).
inline void byte_steps(const std::uint8_t* a, const std::uint8_t* b, int count, std::uint8_t* out) {
    for (int n = 0; n < count; n += 16) {
        const Bytes16 x = load16(a + n), y = load16(b + n);
        const Bytes16 d = greater(x, y) - lesser(x, y);
        std::memcpy(out + n, &d, sizeof d);
    }
}

// The pixel pass and both mirror sums in scan order, each sum with its own additions
// in its own order. A single loop carries all seven sums, so that their chains of
// dependent additions, which bound the measurement, overlap.
struct PixelSums {
    float r = 0.0f, g = 0.0f, b = 0.0f, y = 0.0f, yy = 0.0f;
    float lr_difference = 0.0f, tb_difference = 0.0f;
    // Neighbouring pixels usually share a bin; counting them into two interleaved
    // histograms keeps successive increments independent.
    std::array<std::array<std::uint32_t, 32>, 2> partial{};

    void add_pixel(const std::uint8_t* at, std::array<std::uint32_t, 32>& histogram) {
        const float red = kByteScale.of[at[0]];
        const float green = kByteScale.of[at[1]];
        const float blue = kByteScale.of[at[2]];
        const float luma = blue * 0.114f + (red * 0.299f + green * 0.587f);
        r = r + red;
        g = g + green;
        b = b + blue;
        y = y + luma;
        yy = yy + luma * luma;
        // min(31, uint(31 × Y)): clamping to [0, 31] first gives the same bin (NaN
        // giving 0) without a branch that the picture data would make unpredictable.
        float scaled = luma * 31.0f;
        scaled = scaled > 0.0f ? scaled : 0.0f;
        scaled = scaled < 31.0f ? scaled : 31.0f;
        histogram[static_cast<std::uint32_t>(scaled)] += 1;
    }
};

// Pixel n of the pixel pass is pixel n of the picture; pair n of the left–right sum is
// row n / 50, column n % 50; pair n of the top–bottom sum is row n / 100, column
// n % 100. Step n of the loop takes pixels 2n and 2n + 1 and pair n of each sum, so
// row i of the loop holds the left–right pairs of row i and the top–bottom pairs of
// row i / 2, columns 0 to 49 or 50 to 99. The byte differences of a row's pairs are
// taken sixteen at a time before its sums.
PixelSums sum_pixels(const PixelBytes& px) {
    PixelSums sums;
    constexpr int kHalf = kSide / 2;
    constexpr int kHalfBytes = 3 * kHalf;
    PaddedRow mirror{}, top{}, bottom{}, lr_step{}, tb_step{};
    for (int row = 0; row < kSide; ++row) {
        const std::uint8_t* line = &px[byte_at(row, 0, 0)];
        // The first half of the row against its mirror image: pixel c against 99 − c.
        for (int c = 0; c < kHalf; ++c) std::memcpy(&mirror[3 * c], line + 3 * (kSide - 1 - c), 3);
        byte_steps(line, mirror.data(), kHalfBytes, lr_step.data());
        const int tb_row = row / 2, tb_column = row % 2 * kHalf;
        std::memcpy(top.data(), &px[byte_at(tb_row, tb_column, 0)], kHalfBytes);
        std::memcpy(bottom.data(), &px[byte_at(kSide - 1 - tb_row, tb_column, 0)], kHalfBytes);
        byte_steps(top.data(), bottom.data(), kHalfBytes, tb_step.data());
        for (int c = 0; c < kHalf; ++c) {
            sums.add_pixel(line + 6 * c, sums.partial[0]);
            sums.add_pixel(line + 6 * c + 3, sums.partial[1]);
            sums.lr_difference = add_steps(sums.lr_difference, &lr_step[3 * c]);
            sums.tb_difference = add_steps(sums.tb_difference, &tb_step[3 * c]);
        }
    }
    return sums;
}

// Byte n of a row starts a pixel that has a right-hand neighbour (n = 3k, k < 99).
struct PairStarts {
    std::array<std::uint8_t, kPaddedRow> mask{};
    constexpr PairStarts() {
        for (int k = 0; k + 1 < kSide; ++k) mask[3 * k] = 0xFF;
    }
};
constexpr PairStarts kPairStarts;

// Horizontal neighbour pairs whose channels differ by more than 60 in sum. Each
// channel step is capped at 61 first, which keeps the sum of three within a byte and
// decides the comparison the same way.
std::uint32_t strong_steps(const PixelBytes& px) {
    constexpr int kPairBytes = 3 * (kSide - 1);  // bytes 0 .. 296 start a pair
    const Bytes16 cap = Bytes16{} + 61, threshold = Bytes16{} + 60;
    PaddedRow line{}, step{};
    std::uint32_t edges = 0;
    for (int i = 0; i < kSide; ++i) {
        std::memcpy(line.data(), &px[byte_at(i, 0, 0)], kRowBytes);
        // step[n]: byte n against the same channel of the pixel to the right.
        byte_steps(line.data(), line.data() + 3, kPairBytes + 16, step.data());
        Bytes16 count{};
        for (int n = 0; n < kPairBytes; n += 16) {
            const Bytes16 sum = lesser(load16(&step[n]), cap) + lesser(load16(&step[n + 1]), cap) +
                                lesser(load16(&step[n + 2]), cap);
            count -= (sum > threshold) & load16(&kPairStarts.mask[n]);  // a true lane is 0xFF
        }
        for (int l = 0; l < 16; ++l) edges += count[l];
    }
    return edges;
}

}  // namespace

FrameFeatures measure_features(const PixelBytes& px) {
    static_assert(sizeof(PixelBytes) == kFieldBytes, "the picture is always 100 x 100 RGB");

    const PixelSums sums = sum_pixels(px);
    std::array<std::uint32_t, 32> histogram{};
    for (std::size_t bin = 0; bin < 32; ++bin) histogram[bin] = sums.partial[0][bin] + sums.partial[1][bin];

    float entropy = 0.0f;
    for (const std::uint32_t count : histogram) {
        if (count == 0) continue;
        const float p = static_cast<float>(count) / kPixelCount;
        entropy = entropy - p * std::log2(p);
    }
    const std::uint32_t edges = strong_steps(px);

    using namespace feature_at;
    FrameFeatures f{};
    f[kMeanRed] = sums.r / kPixelCount;
    f[kMeanGreen] = sums.g / kPixelCount;
    f[kMeanBlue] = sums.b / kPixelCount;
    f[kMeanLuma] = sums.y / kPixelCount;
    f[kLumaVariance] = std::fmax(0.0f, sums.yy / kPixelCount - f[kMeanLuma] * f[kMeanLuma]);
    f[kEntropy] = clamp01(entropy / 5.0f);
    f[kEdgeFraction] = std::fmin(1.0f, static_cast<float>(edges) / kPixelCount);
    f[kHSymmetry] = 1.0f - std::fmin(1.0f, sums.lr_difference / 15000.0f);
    f[kVSymmetry] = 1.0f - std::fmin(1.0f, sums.tb_difference / 15000.0f);
    f[kRedMinusGreen] = f[kMeanRed] - f[kMeanGreen];
    f[kGreenMinusBlue] = f[kMeanGreen] - f[kMeanBlue];
    f[kEdgeEmphasis] = std::fmin(1.0f, 4.0f * f[kEdgeFraction]);
    return f;
}

}  // namespace kova
