// Float-to-integer conversions that saturate instead of invoking undefined behaviour,
// saturating time arithmetic and the logistic function.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace kova {

// Truncates toward zero into int32; NaN gives 0, out-of-range values saturate.
inline std::int32_t saturate_i32(float x) {
    if (std::isnan(x)) return 0;
    if (x >= 2147483648.0f) return 2147483647;
    if (x <= -2147483648.0f) return -2147483647 - 1;
    return static_cast<std::int32_t>(x);
}

// Truncates toward zero into uint32; NaN and negatives give 0, large values saturate.
inline std::uint32_t saturate_u32(float x) {
    if (std::isnan(x) || x <= 0.0f) return 0;
    if (x >= 4294967296.0f) return 4294967295u;
    return static_cast<std::uint32_t>(x);
}

// min(1, max(0, x)), where max and min return the other operand when one is NaN,
// so NaN gives 0.
inline float clamp01(float x) {
    const float low = x > 0.0f ? x : 0.0f;
    return low < 1.0f ? low : 1.0f;
}

// a − b for times in milliseconds, saturated to the int64 range instead of overflowing.
inline std::int64_t saturating_difference(std::int64_t a, std::int64_t b) {
    std::int64_t d = 0;
    if (__builtin_sub_overflow(a, b, &d)) {
        return a < b ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    }
    return d;
}

// a + b, saturated to the int64 range (frame ids read back from a database).
inline std::int64_t saturating_sum(std::int64_t a, std::int64_t b) {
    std::int64_t s = 0;
    if (__builtin_add_overflow(a, b, &s)) {
        return b < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    }
    return s;
}

// The logistic function 1 / (1 + e^-z) without overflow: the exponential only ever
// sees a non-positive argument.
inline float sigmoid(float z) {
    if (z >= 0.0f) {
        const float e = std::exp(-z);
        return 1.0f / (1.0f + e);
    }
    const float e = std::exp(z);
    return e / (1.0f + e);
}

}  // namespace kova
