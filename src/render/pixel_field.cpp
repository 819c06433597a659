// The pixel-field renderer: fractal value noise, mirror and radial folds, gradient and
// lattice blend, contrast, posterisation, grain, detail noise and the HSV palette.
#include "render/pixel_field.hpp"

#include <bit>
#include <cmath>
#include <cstdlib>

#include "common/numeric.hpp"

namespace kova {

namespace {

constexpr std::uint32_t kMixA = 0x85EBCA6Bu;
constexpr std::uint32_t kMixB = 0xC2B2AE35u;
constexpr std::uint32_t kMixC = 0x27D4EB2Fu;
constexpr std::uint32_t kGolden = 0x9E3779B9u;

// h converted to the nearest float, times 2^-32.
inline float unit(std::uint32_t h) { return static_cast<float>(h) * 0x1p-32f; }

inline std::uint32_t avalanche(std::uint32_t h) {
    h ^= h >> 16;
    h *= kMixA;
    h ^= h >> 13;
    return h;
}

}  // namespace

std::uint32_t render_seed_for(std::int64_t start_ms) {
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(start_ms)) * 1664525u;
}

float lattice_hash(std::int32_t a, std::int32_t b, std::uint32_t s) {
    std::uint32_t h = std::rotl(s ^ (static_cast<std::uint32_t>(a) * kMixA), 13);
    h = std::rotl(h ^ (static_cast<std::uint32_t>(b) * kMixB), 17) * kMixC;
    return unit(avalanche(h));
}

float value_noise(float x, float y, std::uint32_t s) {
    const std::int32_t xi = saturate_i32(std::floor(x));
    const std::int32_t yi = saturate_i32(std::floor(y));
    const float fx = x - static_cast<float>(xi);
    const float fy = y - static_cast<float>(yi);
    const float sx = (3.0f - 2.0f * fx) * (fx * fx);
    const float sy = (3.0f - 2.0f * fy) * (fy * fy);
    const auto xi1 = static_cast<std::int32_t>(static_cast<std::uint32_t>(xi) + 1u);
    const auto yi1 = static_cast<std::int32_t>(static_cast<std::uint32_t>(yi) + 1u);
    const float z00 = lattice_hash(xi, yi, s);
    const float z10 = lattice_hash(xi1, yi, s);
    const float z01 = lattice_hash(xi, yi1, s);
    const float z11 = lattice_hash(xi1, yi1, s);
    const float a0 = (z10 - z00) * sx + z00;
    const float a1 = (z11 - z01) * sx + z01;
    return (a1 - a0) * sy + a0;
}

float grain_hash(std::int32_t k, std::int32_t i, std::uint32_t s) {
    std::uint32_t h = std::rotl((static_cast<std::uint32_t>(k) * kMixA) ^ s, 13) ^
                      (static_cast<std::uint32_t>(i) * kMixB);
    return unit(avalanche(h));
}

void render_pixel_field(PixelField& field, const Latent& L, float t) {
    constexpr float kHalfPi = 1.5707964f;
    constexpr float kPi = 3.1415927f;
    constexpr float kTwoPi = 6.2831855f;

    const float freq = L[9] * 7.5f + 0.6f;
    const float pf = L[11] * 4.0f + 0.2f;
    const float grain = L[12] * 0.4f;
    const float mx = (L[14] - 0.5f) * 0.6f * t;
    const float my = (L[15] - 0.5f) * 0.6f * t;
    std::uint32_t octaves = saturate_u32(std::round(L[18] * 5.0f + 1.0f));
    if (octaves == 0) octaves = 1;
    const float gain = L[17] * 0.45f + 0.3f;
    const std::uint32_t seed = saturate_u32(L[23] * 1000000.0f) + field.render_seed;
    const std::uint32_t s0 = seed * kGolden;
    const std::uint32_t d1 = (seed ^ 0xA1B2C3D4u) * kGolden;
    const std::uint32_t d2 = d1 + kGolden;
    const float kc = (L[5] - 0.5f) * 10.0f;
    const float levels = (L[10] - 0.5f) * 12.0f * 2.0f + 3.0f;
    const float pw = clamp01((L[10] - 0.5f) * 2.0f);
    const float gx = (L[19] - 0.5f) * 2.0f;
    const float gy = (L[20] - 0.5f) * 2.0f;
    const float ta = 0.8f * t;
    const float tb = 0.55f * t;

    for (int i = 0; i < kFieldSide; ++i) {
        for (int k = 0; k < kFieldSide; ++k) {
            const float yv = static_cast<float>(L[7] > 0.5f && i >= 51 ? 100 - i : i);
            const float xv = static_cast<float>(L[6] > 0.5f && k >= 51 ? 100 - k : k);
            float X = xv;
            float Y = yv;
            if (L[8] > 0.5f) {
                const float dx = xv - 50.0f;
                const float dy = yv - 50.0f;
                const float r = std::sqrt(dx * dx + dy * dy);
                float theta = std::fabs(std::atan2(dy, dx));
                if (theta > kHalfPi) theta = kPi - theta;
                X = std::cos(theta) * r + 50.0f;
                Y = std::sin(theta) * r + 50.0f;
            }
            const float u = X * 0.01f;
            const float v = Y * 0.01f;

            const float px = freq * u + mx;
            const float py = freq * v + my;
            float amplitude = 1.0f;
            float g = 1.0f;
            std::uint32_t s = s0;
            float N = 0.0f;
            float A = 0.0f;
            for (std::uint32_t o = 0; o < octaves; ++o) {
                const float nv = value_noise(px * g, py * g, s);
                N = N + nv * amplitude;
                A = A + amplitude;
                amplitude = amplitude * gain;
                g = g * 2.0f;
                s = s + kGolden;
            }
            const float base = A > 0.0f ? N / A : 0.0f;

            float per = 0.5f;
            if (L[16] > 0.05f) {
                per = std::cos(pf * (v - 0.5f) * kTwoPi + tb) *
                          (std::sin(pf * (u - 0.5f) * kTwoPi + ta) * 0.5f) +
                      0.5f;
            }
            const float grad = ((v - 0.5f) * gy + (u - 0.5f) * gx) * 0.5f + 0.5f;
            const float mixed = (grad - base) * L[21] + base;
            float val = (per - mixed) * L[16] + mixed;
            if (grain > 0.0f) val = clamp01((grain_hash(k, i, s0) - 0.5f) * grain + val);
            float o = clamp01(val);
            if (!(std::fabs(kc) < 0.001f)) o = 1.0f / (1.0f + std::exp((o - 0.5f) * (-kc)));
            if (L[10] > 0.5f) o = o + (std::round(levels * o) / levels - o) * pw;
            if (L[22] > 0.2f) {
                const float u2 = 2.0f * u;
                const float v2 = 2.0f * v;
                const float fine = value_noise(u2, v2, d1);
                const float finer = value_noise(u2 * 2.0f, v2 * 2.0f, d2);
                o = clamp01(((finer * 0.5f + fine) / 1.5f - 0.5f) * 0.2f * L[22] + o);
            }

            const float hue = (base - 0.5f) * L[4] * 0.25f + (L[0] + (o - 0.5f) * L[3] * 0.6f);
            float h = std::fmod(hue, 1.0f);
            if (h < 0.0f) h = h + 1.0f;
            h = std::fmod(h, 1.0f);
            if (h < 0.0f) h = h + 1.0f;
            const float S = clamp01((o * 0.5f + 0.5f) * L[1]);
            const float V = clamp01((o * 0.75f + 0.25f) * L[2]);

            const float h6 = h * 6.0f;
            const std::int32_t sec = saturate_i32(std::floor(h6));
            const float f = h6 - static_cast<float>(sec);
            int sector = sec % 6;
            if (sector < 0) sector += 6;
            const float p = (1.0f - S) * V;
            const float q = (1.0f - S * f) * V;
            const float w = (1.0f - S * (1.0f - f)) * V;
            float rgb[3];
            switch (sector) {
                case 0: rgb[0] = V; rgb[1] = w; rgb[2] = p; break;
                case 1: rgb[0] = q; rgb[1] = V; rgb[2] = p; break;
                case 2: rgb[0] = p; rgb[1] = V; rgb[2] = w; break;
                case 3: rgb[0] = p; rgb[1] = q; rgb[2] = V; break;
                case 4: rgb[0] = w; rgb[1] = p; rgb[2] = V; break;
                default: rgb[0] = V; rgb[1] = p; rgb[2] = q; break;
            }
            const std::size_t at = (static_cast<std::size_t>(i) * 100 + k) * 3;
            for (int c = 0; c < 3; ++c) {
                const float byte = std::fmin(255.0f, std::fmax(0.0f, std::round(rgb[c] * 255.0f)));
                field.pixels[at + c] = static_cast<std::uint8_t>(saturate_i32(byte));
            }
        }
    }
}

}  // namespace kova
