// Measurement of the 12 frame features: colour means, luma spread and entropy,
// horizontal edges and the two mirror symmetries.
//
// Every float sum is a chain of additions in the order of the formulas, and those
// chains bound the measurement. So the terms of each row (channel values, luma, Y²,
// histogram bins, byte differences) are computed first, four or sixteen at a time,
// with the same single-precision operations as the formulas, and one loop then adds
// them to the seven sums in order, each sum with its own additions, so that the seven
// chains overlap. Nothing depends on the picture but the histogram's addresses.
#include "features/features.hpp"

#include <cmath>
#include <cstring>

#include "common/numeric.hpp"
#include "render/lanes.hpp"

namespace kova {

namespace {

using lanes::F4;
using lanes::I4;
using lanes::at_least;
using lanes::at_most;
using lanes::load;
using lanes::splat;
using lanes::store;

constexpr int kSide = kFieldSide;
constexpr int kRowBytes = 3 * kSide;
constexpr int kHalfBytes = kRowBytes / 2;  // the 50 pixels of a half row
constexpr float kPixelCount = 10000.0f;

// n / 255 for a byte value n held as a float, without a division: n × 2^-8 is exact,
// and adding the rounded remainder n × (1/255 − 2^-8) to it rounds to n / 255 itself
// for every byte value (checked here at compile time).
constexpr float kByteHigh = 0x1p-8f;
constexpr float kByteLow = 0x1.010102p-16f;
constexpr float scaled_byte(float n) { return n * kByteHigh + n * kByteLow; }
constexpr bool scale_is_exact() {
    for (int n = 0; n < 256; ++n)
        if (scaled_byte(static_cast<float>(n)) != static_cast<float>(n) / 255.0f) return false;
    return true;
}
static_assert(scale_is_exact(), "n × 2^-8 + n × (1/255 − 2^-8) rounds to n / 255 for every byte");

using Bytes16 = std::uint8_t __attribute__((vector_size(16)));

inline Bytes16 load16(const std::uint8_t* p) {
    Bytes16 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline Bytes16 lesser(Bytes16 a, Bytes16 b) { return a < b ? a : b; }
inline Bytes16 greater(Bytes16 a, Bytes16 b) { return a > b ? a : b; }

// out[n] = |a[n] − b[n]| for n < count (count ≥ 16): whole groups of sixteen, the last
// group ending at count and overlapping the one before it.
inline void byte_steps(const std::uint8_t* a, const std::uint8_t* b, int count, std::uint8_t* out) {
    for (int n = 0;; n += 16) {
        if (n + 16 > count) n = count - 16;
        const Bytes16 x = load16(a + n), y = load16(b + n);
        const Bytes16 d = greater(x, y) - lesser(x, y);
        std::memcpy(out + n, &d, sizeof d);
        if (n + 16 == count) return;
    }
}

// The float value n / 255 of every byte value n, for the mirror steps.
struct ByteScale {
    std::array<float, 256> of{};
    constexpr ByteScale() {
        for (int n = 0; n < 256; ++n) of[n] = static_cast<float>(n) / 255.0f;
    }
};
constexpr ByteScale kByteScale;

using Words8 = std::uint16_t __attribute__((vector_size(16)));

// out[n] = in[n] / 255 for n < count (count ≥ 16), sixteen at a time, the last group
// ending at count.
inline void scale_bytes(const std::uint8_t* in, int count, float* out) {
    const Bytes16 zero{};
    const Words8 zero_words{};
    for (int n = 0;; n += 16) {
        if (n + 16 > count) n = count - 16;
        const Bytes16 b = load16(in + n);
        const auto low = reinterpret_cast<Words8>(
            __builtin_shufflevector(b, zero, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23));
        const auto high = reinterpret_cast<Words8>(
            __builtin_shufflevector(b, zero, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31));
        const auto word = [&](Words8 half, int first) {
            const auto w = first == 0 ? __builtin_shufflevector(half, zero_words, 0, 8, 1, 9, 2, 10, 3, 11)
                                      : __builtin_shufflevector(half, zero_words, 4, 12, 5, 13, 6, 14, 7, 15);
            return lanes::to_float(reinterpret_cast<I4>(w));
        };
        const F4 v[4] = {word(low, 0), word(low, 4), word(high, 0), word(high, 4)};
        store(out + n, v[0] * splat<F4>(kByteHigh) + v[0] * splat<F4>(kByteLow));
        store(out + n + 4, v[1] * splat<F4>(kByteHigh) + v[1] * splat<F4>(kByteLow));
        store(out + n + 8, v[2] * splat<F4>(kByteHigh) + v[2] * splat<F4>(kByteLow));
        store(out + n + 12, v[3] * splat<F4>(kByteHigh) + v[3] * splat<F4>(kByteLow));
        if (n + 16 == count) return;
    }
}

// The terms one row adds to the seven sums. The row's pixels are pixels 100 i to
// 100 i + 99 of the pixel pass; its left–right pairs are those of row i; its
// top–bottom pairs are those of row i / 2, columns 0 to 49 for an even i and 50 to 99
// for an odd one. Each pair gives three channel steps.
struct RowTerms {
    // R / 255, G / 255, B / 255 of each pixel, in byte order.
    alignas(16) std::array<float, kRowBytes> channel{};
    alignas(16) std::array<float, kSide> luma{}, luma2{};  // Y and Y² of each pixel
    alignas(16) std::array<std::int32_t, kSide> bin{};    // histogram bin of each pixel
    std::array<std::uint8_t, kHalfBytes> lr_step{}, tb_step{};  // byte differences
};

// Channel values, luma, Y² and histogram bin of the row's pixels.
void pixel_terms(const std::uint8_t* line, RowTerms& t) {
    scale_bytes(line, kRowBytes, t.channel.data());
    for (int k = 0; k < kSide; k += 4) {
        const F4 v0 = load<F4>(&t.channel[3 * k]);      // r0 g0 b0 r1
        const F4 v1 = load<F4>(&t.channel[3 * k + 4]);  // g1 b1 r2 g2
        const F4 v2 = load<F4>(&t.channel[3 * k + 8]);  // b2 r3 g3 b3
        // Each step takes two lanes of one group and two of another.
        const F4 r = __builtin_shufflevector(v0, __builtin_shufflevector(v1, v2, 2, 2, 5, 5), 0, 3, 4, 6);
        const F4 g = __builtin_shufflevector(__builtin_shufflevector(v0, v1, 1, 1, 4, 4),
                                             __builtin_shufflevector(v1, v2, 3, 3, 6, 6), 0, 2, 4, 6);
        const F4 b = __builtin_shufflevector(__builtin_shufflevector(v0, v1, 2, 2, 5, 5), v2, 0, 2, 4, 7);
        const F4 y = b * splat<F4>(0.114f) + (r * splat<F4>(0.299f) + g * splat<F4>(0.587f));
        store(&t.luma[k], y);
        store(&t.luma2[k], y * y);
        // min(31, uint(31 × Y)) for Y ≥ 0.
        const F4 scaled = at_most(at_least(y * splat<F4>(31.0f), splat<F4>(0.0f)), splat<F4>(31.0f));
        store(&t.bin[k], lanes::to_int(scaled));
    }
}

// The row's terms.
void row_terms(const PixelBytes& px, int row, RowTerms& t) {
    const std::uint8_t* line = &px[static_cast<std::size_t>(row) * kRowBytes];
    pixel_terms(line, t);
    // The first half of the row against its mirror image: pixel c against 99 − c.
    // Four bytes at a time, the fourth overwritten by the next pixel; pixel 99 is the
    // last of the row and takes three.
    std::array<std::uint8_t, kHalfBytes + 1> mirror;
    std::memcpy(&mirror[0], line + 3 * (kSide - 1), 3);
    for (int c = 1; c < kSide / 2; ++c) std::memcpy(&mirror[3 * c], line + 3 * (kSide - 1 - c), 4);
    byte_steps(line, mirror.data(), kHalfBytes, t.lr_step.data());
    const std::size_t top = static_cast<std::size_t>(row / 2) * kRowBytes + static_cast<std::size_t>(row % 2) * kHalfBytes;
    const std::size_t bottom =
        static_cast<std::size_t>(kSide - 1 - row / 2) * kRowBytes + static_cast<std::size_t>(row % 2) * kHalfBytes;
    byte_steps(&px[top], &px[bottom], kHalfBytes, t.tb_step.data());
}

// sum + |R1 − R2| / 255 + |G1 − G2| / 255 + |B1 − B2| / 255, added in that order,
// from the three byte differences of a pixel pair.
inline float add_steps(float sum, const std::uint8_t* step) {
    sum = sum + kByteScale.of[step[0]];
    sum = sum + kByteScale.of[step[1]];
    return sum + kByteScale.of[step[2]];
}

// The seven sums, each with its own additions in its own order. One loop carries all
// seven, so that their chains of dependent additions overlap.
struct Sums {
    float r = 0.0f, g = 0.0f, b = 0.0f, y = 0.0f, yy = 0.0f;
    float lr_difference = 0.0f, tb_difference = 0.0f;
    // Eight histograms, pixel k counted in histogram k % 8, so that a run of pixels in
    // one bin makes eight short chains of increments rather than one long one.
    std::array<std::array<std::uint32_t, 32>, 8> partial{};

    void add_pixel(const RowTerms& t, int k) {
        r = r + t.channel[3 * k];
        g = g + t.channel[3 * k + 1];
        b = b + t.channel[3 * k + 2];
        y = y + t.luma[k];
        yy = yy + t.luma2[k];
    }
    // Two pixels and one pair of each mirror sum per step.
    void add_row(const RowTerms& t) {
        for (int c = 0; c < kSide / 2; ++c) {
            add_pixel(t, 2 * c);
            add_pixel(t, 2 * c + 1);
            lr_difference = add_steps(lr_difference, &t.lr_step[3 * c]);
            tb_difference = add_steps(tb_difference, &t.tb_step[3 * c]);
        }
        for (int k = 0; k < kSide - 4; k += 8) {
#pragma GCC unroll 8
            for (int h = 0; h < 8; ++h) partial[h][t.bin[k + h]] += 1;
        }
#pragma GCC unroll 4
        for (int h = 0; h < 4; ++h) partial[h][t.bin[kSide - 4 + h]] += 1;
    }
};

// Horizontal neighbour pairs whose channels differ by more than 60 in sum. Each
// channel step is capped at 61 first, which keeps the sum of three within a byte and
// decides the comparison the same way.
struct PairStarts {
    // Byte n of a row starts a pixel that has a right-hand neighbour (n = 3k, k < 99).
    std::array<std::uint8_t, 304> mask{};
    constexpr PairStarts() {
        for (int k = 0; k + 1 < kSide; ++k) mask[3 * k] = 0xFF;
    }
};
constexpr PairStarts kPairStarts;

std::uint32_t strong_steps(const PixelBytes& px) {
    constexpr int kPairBytes = 3 * (kSide - 1);  // bytes 0 .. 296 start a pair
    const Bytes16 cap = Bytes16{} + 61, threshold = Bytes16{} + 60;
    std::array<std::uint8_t, 320> step{};
    std::uint32_t edges = 0;
    for (int i = 0; i < kSide; ++i) {
        const std::uint8_t* line = &px[static_cast<std::size_t>(i) * kRowBytes];
        // step[n]: byte n against the same channel of the pixel to the right.
        byte_steps(line, line + 3, kRowBytes - 3, step.data());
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

    Sums sums;
    RowTerms terms;
    for (int row = 0; row < kSide; ++row) {
        row_terms(px, row, terms);
        sums.add_row(terms);
    }
    std::array<std::uint32_t, 32> histogram{};
    for (const auto& partial : sums.partial)
        for (std::size_t bin = 0; bin < 32; ++bin) histogram[bin] += partial[bin];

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
