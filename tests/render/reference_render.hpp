// A literal, pixel-by-pixel transcription of the picture formulas, kept apart from the
// production renderer so that its precomputed and shared terms can be checked against
// the formulas value for value.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "render/pixel_field.hpp"

namespace kova::reference {

// Computes the expected picture from a Latent, a time and a seed, one pixel at a time. For each
// pixel render_reference folds the coordinates, sums octaves of ref_value_noise, blends in the
// lattice and the gradient, applies grain, contrast, posterisation and detail noise, and converts
// hue, saturation and value to three bytes. The noise rests on ref_lattice_hash, and the small
// conversion helpers give NaN and out-of-range input a defined result. Here the upper test uses >=
// because 2^31 does not fit an int32, and the lower one uses < because -2^31 does.
inline std::int32_t ref_int(float x) {
    if (std::isnan(x)) return 0;
    if (x >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    if (x < -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(x);
}

inline std::uint32_t ref_uint(float x) {
    if (std::isnan(x) || x < 0.0f) return 0;
    if (x >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(x);
}

// The inner fmax must run first: it returns 0 for NaN, whereas fmin applied first would turn NaN
// into 1.
inline float ref_clamp(float x) { return std::fmin(1.0f, std::fmax(0.0f, x)); }

inline float ref_unit(std::uint32_t h) { return static_cast<float>(h) / 4294967296.0f; }

inline float ref_lattice_hash(std::int32_t a, std::int32_t b, std::uint32_t s) {
    // The casts to unsigned make the products wrap modulo 2^32; signed overflow would be undefined
    // for large indices.
    std::uint32_t h = std::rotl(s ^ (static_cast<std::uint32_t>(a) * 0x85EBCA6Bu), 13);
    h = std::rotl(h ^ (static_cast<std::uint32_t>(b) * 0xC2B2AE35u), 17) * 0x27D4EB2Fu;
    h = h ^ (h >> 16);
    h = h * 0x85EBCA6Bu;
    h = h ^ (h >> 13);
    return ref_unit(h);
}

inline float ref_grain_hash(std::int32_t k, std::int32_t i, std::uint32_t s) {
    std::uint32_t h = std::rotl((static_cast<std::uint32_t>(k) * 0x85EBCA6Bu) ^ s, 13) ^
                      (static_cast<std::uint32_t>(i) * 0xC2B2AE35u);
    h = h ^ (h >> 16);
    h = h * 0x85EBCA6Bu;
    h = h ^ (h >> 13);
    return ref_unit(h);
}

inline float ref_value_noise(float x, float y, std::uint32_t s) {
    // Floor, not truncation, keeps cells even across zero: -0.25 lies in cell -1 with fraction
    // 0.75.
    const std::int32_t xi = ref_int(std::floor(x));
    const std::int32_t yi = ref_int(std::floor(y));
    const float fx = x - static_cast<float>(xi);
    const float fy = y - static_cast<float>(yi);
    // Smoothstep weight, flat at both ends of the cell: a fraction of 0.25 gives 2.5 × 0.0625 =
    // 0.15625.
    const float sx = (3.0f - 2.0f * fx) * (fx * fx);
    const float sy = (3.0f - 2.0f * fy) * (fy * fy);
    // Adding through unsigned lets a saturated index of 2147483647 wrap to the smallest int32
    // instead of overflowing.
    const auto xi1 = static_cast<std::int32_t>(static_cast<std::uint32_t>(xi) + 1u);
    const auto yi1 = static_cast<std::int32_t>(static_cast<std::uint32_t>(yi) + 1u);
    const float z00 = ref_lattice_hash(xi, yi, s);
    const float z10 = ref_lattice_hash(xi1, yi, s);
    const float z01 = ref_lattice_hash(xi, yi1, s);
    const float z11 = ref_lattice_hash(xi1, yi1, s);
    // Along x first, then along y. Results are compared bit for bit, so rearranging these
    // expressions could change the rounding and the outcome.
    const float a0 = (z10 - z00) * sx + z00;
    const float a1 = (z11 - z01) * sx + z01;
    return (a1 - a0) * sy + a0;
}

inline void render_reference(PixelBytes& pixels, std::uint32_t render_seed, const Latent& L, float t) {
    constexpr float kHalfPi = 1.5707964f;
    constexpr float kPi = 3.1415927f;
    constexpr float kTwoPi = 6.2831855f;

    const float freq = L[9] * 7.5f + 0.6f;
    const float pf = L[11] * 4.0f + 0.2f;
    const float grain = L[12] * 0.4f;
    // 0.5 means no drift; 0.7 at t = 2.5 shifts the noise by 0.2 × 0.6 × 2.5 = 0.3.
    const float mx = (L[14] - 0.5f) * 0.6f * t;
    const float my = (L[15] - 0.5f) * 0.6f * t;
    std::uint32_t octaves = ref_uint(std::round(L[18] * 5.0f + 1.0f));
    // NaN and negative counts arrive here as 0, and at least one octave has to run.
    if (octaves == 0) octaves = 1;
    const float gain = L[17] * 0.45f + 0.3f;
    const std::uint32_t seed = ref_uint(L[23] * 1000000.0f) + render_seed;
    // Seeds the first noise octave and also the grain.
    const std::uint32_t s0 = seed * 0x9E3779B9u;
    const std::uint32_t d1 = (seed ^ 0xA1B2C3D4u) * 0x9E3779B9u;
    const std::uint32_t d2 = d1 + 0x9E3779B9u;
    const float kc = (L[5] - 0.5f) * 10.0f;
    // Used only when L[10] is above 0.5, where it exceeds 3: 0.75 gives 9 levels at weight 0.5,
    // and 1 gives 15 at full weight.
    const float levels = (L[10] - 0.5f) * 12.0f * 2.0f + 3.0f;
    const float pw = ref_clamp((L[10] - 0.5f) * 2.0f);
    const float gx = (L[19] - 0.5f) * 2.0f;
    const float gy = (L[20] - 0.5f) * 2.0f;
    const float ta = 0.8f * t;
    const float tb = 0.55f * t;

    for (int i = 0; i < kFieldSide; ++i) {
        for (int k = 0; k < kFieldSide; ++k) {
            // Row 99 reads row 1 and row 51 reads row 49; rows 0 and 50 have no partner. Columns
            // fold the same way.
            const float yv = static_cast<float>(L[7] > 0.5f && i >= 51 ? 100 - i : i);
            const float xv = static_cast<float>(L[6] > 0.5f && k >= 51 ? 100 - k : k);
            float X = xv;
            float Y = yv;
            if (L[8] > 0.5f) {
                const float dx = xv - 50.0f;
                const float dy = yv - 50.0f;
                const float r = std::sqrt(dx * dx + dy * dy);
                float theta = std::fabs(std::atan2(dy, dx));
                // Folds the angle into the first quarter turn, so all four quadrants read the same
                // one. A point 20 left of the centre has angle π, which becomes 0, and X turns
                // from 30 into 70.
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
                const float nv = ref_value_noise(px * g, py * g, s);
                N = N + nv * amplitude;
                A = A + amplitude;
                amplitude = amplitude * gain;
                g = g * 2.0f;
                s = s + 0x9E3779B9u;
            }
            // Dividing by the summed amplitudes keeps the usual range at 0 to 1. A latent far out
            // of range can make the sum negative: L[17] = -3 gives a gain of -1.05, and two
            // octaves sum to -0.05.
            const float base = A > 0.0f ? N / A : 0.0f;

            // With the lattice off the blend below still pulls towards this 0.5: at L[16] = 0.05 a
            // field of 0.25 becomes 0.2625.
            float per = 0.5f;
            if (L[16] > 0.05f) {
                per = std::cos(pf * (v - 0.5f) * kTwoPi + tb) *
                          (std::sin(pf * (u - 0.5f) * kTwoPi + ta) * 0.5f) +
                      0.5f;
            }
            const float grad = ((v - 0.5f) * gy + (u - 0.5f) * gx) * 0.5f + 0.5f;
            const float mixed = (grad - base) * L[21] + base;
            float val = (per - mixed) * L[16] + mixed;
            // Grain takes the raw k and i, not the folded coordinates, so mirrored pixels receive
            // different grain.
            if (grain > 0.0f) val = ref_clamp((ref_grain_hash(k, i, s0) - 0.5f) * grain + val);
            float o = ref_clamp(val);
            // The negated comparison sends a NaN gain through the curve too. The curve is not
            // rescaled, so a tiny gain flattens everything towards 0.5.
            if (!(std::fabs(kc) < 0.001f)) o = 1.0f / (1.0f + std::exp((o - 0.5f) * (-kc)));
            if (L[10] > 0.5f) o = o + (std::round(levels * o) / levels - o) * pw;
            if (L[22] > 0.2f) {
                const float u2 = 2.0f * u;
                const float v2 = 2.0f * v;
                const float fine = ref_value_noise(u2, v2, d1);
                const float finer = ref_value_noise(u2 * 2.0f, v2 * 2.0f, d2);
                o = ref_clamp(((finer * 0.5f + fine) / 1.5f - 0.5f) * 0.2f * L[22] + o);
            }

            const float hue = (base - 0.5f) * L[4] * 0.25f + (L[0] + (o - 0.5f) * L[3] * 0.6f);
            float h = std::fmod(hue, 1.0f);
            if (h < 0.0f) h = h + 1.0f;
            // Adding 1 to a tiny negative hue can round to exactly 1, which this second fmod
            // brings back to 0.
            h = std::fmod(h, 1.0f);
            if (h < 0.0f) h = h + 1.0f;
            const float S = ref_clamp((o * 0.5f + 0.5f) * L[1]);
            const float V = ref_clamp((o * 0.75f + 0.25f) * L[2]);

            const float h6 = h * 6.0f;
            const std::int32_t sec = ref_int(std::floor(h6));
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
                // The inner fmax turns NaN into 0 before the cast to a byte.
                const float byte = std::fmin(255.0f, std::fmax(0.0f, std::round(rgb[c] * 255.0f)));
                pixels[at + c] = static_cast<std::uint8_t>(ref_int(byte));
            }
        }
    }
}

}  // namespace kova::reference
