// Latent dimensions, the ChaCha8 picture-sampling generator, the latent sampling
// operations and the Latin-hypercube cold pool.
#include "latent/latent.hpp"

#include <bit>
#include <cmath>

#include "common/numeric.hpp"

namespace kova {

const std::array<std::string_view, kLatentDims> latent_dim_names = {
    "palette_hue",  "palette_sat",   "palette_val",  "palette_spread", "palette_warmth",
    "contrast",     "sym_h",         "sym_v",        "sym_radial",     "spatial_freq",
    "edge_density", "cluster_size",  "noise_level",  "drift_speed",    "motion_dx",
    "motion_dy",    "periodicity",   "coherence",    "fractal_bias",   "grad_bias_x",
    "grad_bias_y",  "locality_bias", "perturbation", "novelty_seed",
};

Latent neutral_latent() {
    Latent l;
    l.fill(0.5f);
    return l;
}

namespace {

// "expand 32-byte k" as four little-endian words.
constexpr std::array<std::uint32_t, 4> kChaChaConstant = {0x61707865u, 0x3320646eu, 0x79622d32u,
                                                          0x6b206574u};

// Additions wrap modulo 2^32, which unsigned arithmetic guarantees; the words are changed in
// place, so the order of the four steps is part of the cipher.
inline void quarter_round(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d) {
    a += b; d ^= a; d = std::rotl(d, 16);
    c += d; b ^= c; b = std::rotl(b, 12);
    a += b; d ^= a; d = std::rotl(d, 8);
    c += d; b ^= c; b = std::rotl(b, 7);
}

// One 16-word ChaCha8 block for `counter` on stream 0, written to `out`.
void chacha8_block(const std::array<std::uint32_t, 8>& key, std::uint64_t counter,
                   std::uint32_t* out) {
    std::array<std::uint32_t, 16> input{};
    for (int n = 0; n < 4; ++n) input[n] = kChaChaConstant[n];
    for (int n = 0; n < 8; ++n) input[4 + n] = key[n];
    input[12] = static_cast<std::uint32_t>(counter);
    input[13] = static_cast<std::uint32_t>(counter >> 32);
    input[14] = 0;  // stream number, low half
    input[15] = 0;  // stream number, high half

    std::array<std::uint32_t, 16> x = input;
    for (int round = 0; round < 4; ++round) {  // 4 double rounds = 8 rounds
        // The first four calls mix the columns of the 4 × 4 word matrix, the next four its
        // diagonals, so a change in one column spreads to the others.
        quarter_round(x[0], x[4], x[8], x[12]);
        quarter_round(x[1], x[5], x[9], x[13]);
        quarter_round(x[2], x[6], x[10], x[14]);
        quarter_round(x[3], x[7], x[11], x[15]);
        quarter_round(x[0], x[5], x[10], x[15]);
        quarter_round(x[1], x[6], x[11], x[12]);
        quarter_round(x[2], x[7], x[8], x[13]);
        quarter_round(x[3], x[4], x[9], x[14]);
    }
    // Adding the input back keeps the block from being run backwards to the key, since the rounds
    // alone are invertible.
    for (int n = 0; n < 16; ++n) out[n] = x[n] + input[n];
}

}  // namespace

std::uint64_t rng_seed_value(std::int64_t start_ms) {
    // The constant has 32 bits, so only the low half of the start time changes; a negative time
    // converts modulo 2^64.
    return static_cast<std::uint64_t>(start_ms) ^ 0x0D15EA5Eu;
}

Rng Rng::from_seed(std::uint64_t seed) {
    constexpr std::uint64_t kMul = 6364136223846793005ull;
    constexpr std::uint64_t kInc = 11634580027462260723ull;
    Rng rng;
    std::uint64_t state = seed;
    for (std::size_t n = 0; n < rng.key.size(); ++n) {
        // The state steps before each output, so the first key word already depends on the
        // multiplied seed. The top five bits of the state then give a rotation of 0 to 31.
        state = state * kMul + kInc;
        const auto xorshifted = static_cast<std::uint32_t>(((state >> 18) ^ state) >> 27);
        const auto rot = static_cast<int>(state >> 59);
        // A little-endian word read back as a little-endian word is the word itself.
        rng.key[n] = std::rotr(xorshifted, rot);
    }
    rng.block_counter = 0;
    rng.index = 64;
    return rng;
}

Rng Rng::from_start_time(std::int64_t start_ms) { return from_seed(rng_seed_value(start_ms)); }

void Rng::refill() {
    // Four consecutive counters fill words 0-15, 16-31, 32-47 and 48-63; advancing the counter by
    // 4 afterwards keeps the next refill from repeating keystream.
    for (std::uint64_t b = 0; b < 4; ++b) chacha8_block(key, block_counter + b, &buffer[b * 16]);
    block_counter += 4;
    index = 0;
}

std::uint32_t Rng::next_u32() {
    if (index >= 64) refill();
    return buffer[index++];
}

std::uint64_t Rng::next_u64() {
    if (index >= 64) refill();
    // With one word left, the value straddles two buffers: word 63 becomes the low half and word 0
    // of the next buffer the high half. Index 62 still fits and leaves 64, which triggers a refill
    // on the next draw.
    if (index == 63) {
        const std::uint64_t low = buffer[63];
        refill();
        const std::uint64_t high = buffer[0];
        index = 1;
        return (high << 32) | low;
    }
    const std::uint64_t low = buffer[index];
    const std::uint64_t high = buffer[index + 1];
    index += 2;
    return (high << 32) | low;
}

float Rng::unit_float() {
    // A float holds 24 significant bits, so the conversion is exact and the largest result is 1 -
    // 2^-24, never rounded up to 1.
    return static_cast<float>(next_u32() >> 8) * 0x1p-24f;
}

std::uint64_t Rng::uniform_index(std::uint64_t range) {
    if (range == 0) return 0;  // an empty range has no index to draw
    // The shift gives the largest range × 2^k that fits in 64 bits, so each index is reached by
    // exactly 2^k accepted draws. For range 48, k is 58 and zone is 3 × 2^62 - 1, which accepts
    // about three draws in four; no range accepts fewer than half.
    const std::uint64_t zone = (range << std::countl_zero(range)) - 1;
    for (;;) {
        const std::uint64_t v = next_u64();
        const unsigned __int128 product = static_cast<unsigned __int128>(v) * range;
        if (static_cast<std::uint64_t>(product) <= zone) {
            // The high half of the product is v × range / 2^64 rounded down, hence below range
            // without a division.
            return static_cast<std::uint64_t>(product >> 64);
        }
    }
}

float Rng::uniform_float(float low, float high) {
    if (!(low < high)) return low;  // an empty range would never accept a draw
    const float scale = high - low;
    for (;;) {
        // Under the exponent bits of 1.0, 23 random bits form a float in [1, 2); subtracting 1
        // then gives [0, 1).
        const std::uint32_t bits = (next_u32() >> 9) | 0x3F800000u;
        const float one_to_two = std::bit_cast<float>(bits);
        const float r = (one_to_two - 1.0f) * scale + low;
        // Rounding in the scaling can land exactly on high, so such a draw is repeated to keep the
        // upper bound exclusive.
        if (r < high) return r;
    }
}

Latent uniform_latent(Rng& rng) {
    Latent l;
    for (float& value : l) value = rng.unit_float();
    return l;
}

Latent perturb_latent(Rng& rng, const Latent& base, float scale) {
    Latent l;
    for (std::size_t d = 0; d < kLatentDims; ++d) {
        // The sum of two draws minus 1 has a triangular distribution on [-1, 1), so small shifts
        // are likelier than large ones. With draws 0.9 and 0.8, scale 0.2 and base 0.95, the
        // result is 1.09, clamped to 1.
        const float u1 = rng.unit_float();
        const float u2 = rng.unit_float();
        l[d] = clamp01(((u1 + u2) - 1.0f) * scale + base[d]);
    }
    return l;
}

Latent opposite_latent(const Latent& l) {
    Latent out;
    for (std::size_t d = 0; d < kLatentDims; ++d) out[d] = clamp01(1.0f - l[d]);
    return out;
}

Latent half_opposite_latent(const Latent& l) {
    Latent out;
    // Lands halfway between neutral 0.5 and the full opposite: 0.2 gives 0.65, where
    // opposite_latent gives 0.8.
    for (std::size_t d = 0; d < kLatentDims; ++d) out[d] = clamp01((0.5f - l[d]) * 0.5f + 0.5f);
    return out;
}

float latent_distance(const Latent& a, const Latent& b) {
    float sum = 0.0f;
    for (std::size_t d = 0; d < kLatentDims; ++d) {
        const float diff = a[d] - b[d];
        sum = sum + diff * diff;
    }
    return std::sqrt(sum);
}

// The draw order fixes the pool for a given seed: first all the permutations, then the values
// picture by picture. Swapping the loops would yield other pictures.
ColdPool build_cold_pool(Rng& rng) {
    std::array<std::array<std::uint32_t, kColdPoolSize>, kLatentDims> perms{};
    for (auto& perm : perms) {
        for (std::uint32_t n = 0; n < kColdPoolSize; ++n) perm[n] = n;
        // Fisher-Yates shuffle from the end; j may equal i, which a uniform permutation needs.
        // Stopping at 1 also keeps the unsigned i from wrapping below zero.
        for (std::size_t i = kColdPoolSize - 1; i >= 1; --i) {
            const std::size_t j = static_cast<std::size_t>(rng.uniform_index(i + 1));
            std::swap(perm[i], perm[j]);
        }
    }
    constexpr float kStratum = 0.020833334f;  // 1/48 in single precision
    ColdPool pool{};
    for (std::size_t p = 0; p < kColdPoolSize; ++p) {
        for (std::size_t d = 0; d < kLatentDims; ++d) {
            // perms[d][p] picks the stratum and the draw a place within it: stratum 47 with draw
            // 0.5 gives 47.5 / 48, about 0.99. As each row is a permutation, the 48 pictures use
            // each stratum of a dimension once.
            const float value = (rng.unit_float() + static_cast<float>(perms[d][p])) * kStratum;
            // 47 plus a draw close to 1 can round to 48, which reaches the top of the range, so
            // the value is capped at 1.
            pool[p][d] = std::fmin(1.0f, value);
        }
    }
    return pool;
}

}  // namespace kova
