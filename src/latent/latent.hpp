// The 24-value latent that describes one picture, the ChaCha8 generator that all
// picture sampling draws from, the sampling operations and the cold pool.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kova {

inline constexpr std::size_t kLatentDims = 24;
inline constexpr std::size_t kColdPoolSize = 48;

// 24 values in [0, 1], in the fixed order of latent_dim_names.
using Latent = std::array<float, kLatentDims>;

// Positions in a Latent (named constants), in the order of latent_dim_names.
namespace latent_at {
inline constexpr std::size_t kPaletteHue = 0;
inline constexpr std::size_t kPaletteSat = 1;
inline constexpr std::size_t kPaletteVal = 2;
inline constexpr std::size_t kPaletteSpread = 3;
inline constexpr std::size_t kPaletteWarmth = 4;
inline constexpr std::size_t kContrast = 5;
inline constexpr std::size_t kSymH = 6;
inline constexpr std::size_t kSymV = 7;
inline constexpr std::size_t kSymRadial = 8;
inline constexpr std::size_t kSpatialFreq = 9;
inline constexpr std::size_t kEdgeDensity = 10;
inline constexpr std::size_t kClusterSize = 11;
inline constexpr std::size_t kNoiseLevel = 12;
inline constexpr std::size_t kDriftSpeed = 13;
inline constexpr std::size_t kMotionDx = 14;
inline constexpr std::size_t kMotionDy = 15;
inline constexpr std::size_t kPeriodicity = 16;
inline constexpr std::size_t kCoherence = 17;
inline constexpr std::size_t kFractalBias = 18;
inline constexpr std::size_t kGradBiasX = 19;
inline constexpr std::size_t kGradBiasY = 20;
inline constexpr std::size_t kLocalityBias = 21;
inline constexpr std::size_t kPerturbation = 22;
inline constexpr std::size_t kNoveltySeed = 23;
static_assert(kNoveltySeed + 1 == kLatentDims);
}  // namespace latent_at

// "palette_hue" … "novelty_seed", by dimension index.
extern const std::array<std::string_view, kLatentDims> latent_dim_names;

// The neutral latent: all 0.5.
Latent neutral_latent();

// ChaCha8 keystream generator (64-bit block counter, stream 0) with a buffer of
// four blocks (64 words). Seeded from PCG32 output.
struct Rng {
    std::array<std::uint32_t, 8> key{};
    std::uint64_t block_counter = 0;
    std::array<std::uint32_t, 64> buffer{};
    std::size_t index = 64;  // 64 means empty

    // Key = eight PCG32 words from `seed`, little-endian; buffer empty.
    static Rng from_seed(std::uint64_t seed);
    // Seed value = start time XOR 0x0D15EA5E.
    static Rng from_start_time(std::int64_t start_ms);

    std::uint32_t next_u32();
    std::uint64_t next_u64();
    float unit_float();                               // [0, 1), 24 random bits
    std::uint64_t uniform_index(std::uint64_t range);  // [0, range), range >= 1
    float uniform_float(float low, float high);       // [low, high)
    // An empty range (range 0, or low not below high) draws nothing and gives 0 or
    // low, where a draw could never be accepted.

private:
    void refill();
};

std::uint64_t rng_seed_value(std::int64_t start_ms);

Latent uniform_latent(Rng& rng);
Latent perturb_latent(Rng& rng, const Latent& base, float scale);
Latent opposite_latent(const Latent& l);
Latent half_opposite_latent(const Latent& l);
float latent_distance(const Latent& a, const Latent& b);

using ColdPool = std::array<Latent, kColdPoolSize>;
// The Latin-hypercube pool of 48 latents; must be the first use of a fresh generator.
ColdPool build_cold_pool(Rng& rng);

}  // namespace kova
