// Four-lane single-precision and 32-bit integer values for the renderer's inner loops.
// Each lane operation is the same IEEE operation as its scalar counterpart, so a
// lane gives bit for bit the value the scalar formula gives; selections replace
// branches, which the picture data would make unpredictable.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kova::lanes {

using F4 = float __attribute__((vector_size(16)));
using I4 = std::int32_t __attribute__((vector_size(16)));
using U4 = std::uint32_t __attribute__((vector_size(16)));

inline F4 load(const float* p) {
    F4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline U4 load(const std::uint32_t* p) {
    U4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline I4 load_i(const std::int32_t* p) {
    I4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store(float* p, F4 v) { std::memcpy(p, &v, sizeof v); }
inline void store(std::int32_t* p, I4 v) { std::memcpy(p, &v, sizeof v); }

inline F4 splat(float x) { return F4{x, x, x, x}; }
inline I4 splat_i(std::int32_t x) { return I4{x, x, x, x}; }
inline U4 splat_u(std::uint32_t x) { return U4{x, x, x, x}; }

inline I4 bits(F4 x) {
    I4 v;
    std::memcpy(&v, &x, sizeof v);
    return v;
}
inline U4 to_unsigned(I4 x) {
    U4 v;
    std::memcpy(&v, &x, sizeof v);
    return v;
}
inline F4 from_bits(I4 x) {
    F4 v;
    std::memcpy(&v, &x, sizeof v);
    return v;
}

// mask ? a : b per lane; a mask lane is all ones or all zeros.
inline F4 select(I4 mask, F4 a, F4 b) { return mask ? a : b; }
inline I4 select(I4 mask, I4 a, I4 b) { return mask ? a : b; }

// Lane-wise conversions: truncation toward zero (lanes must be in int32 range) and
// rounding to the nearest float.
inline I4 to_int(F4 x) { return __builtin_convertvector(x, I4); }
inline F4 to_float(I4 x) { return __builtin_convertvector(x, F4); }
inline F4 to_float(U4 x) { return __builtin_convertvector(x, F4); }

inline F4 abs(F4 x) { return from_bits(bits(x) & splat_i(0x7FFFFFFF)); }
inline F4 copysign(F4 magnitude, F4 sign) {
    return from_bits((bits(magnitude) & splat_i(0x7FFFFFFF)) | (bits(sign) & splat_i(static_cast<std::int32_t>(0x80000000u))));
}

// x > floor ? x : floor and x < ceiling ? x : ceiling per lane (the second operand
// when x is NaN). These are exactly the processor's MAXPS and MINPS where it has them.
inline F4 at_least(F4 x, F4 floor) {
#if defined(__SSE2__)
    return _mm_max_ps(x, floor);
#else
    return select(x > floor, x, floor);
#endif
}
inline F4 at_most(F4 x, F4 ceiling) {
#if defined(__SSE2__)
    return _mm_min_ps(x, ceiling);
#else
    return select(x < ceiling, x, ceiling);
#endif
}

// min(1, max(0, x)) with NaN giving 0, as clamp01.
inline F4 clamp01(F4 x) { return at_most(at_least(x, splat(0.0f)), splat(1.0f)); }

// truncf, exactly: magnitudes of 2^23 and more are already integers.
inline F4 trunc_exact(F4 x) {
    const I4 small = abs(x) < splat(8388608.0f);
    const F4 whole = to_float(to_int(select(small, x, splat(0.0f))));
    return select(small, whole, x);
}

// fmodf(x, 1), exactly.
inline F4 fmod_one(F4 x) { return copysign(x - trunc_exact(x), x); }

// roundf (half away from zero), exactly.
inline F4 round_exact(F4 x) {
    const F4 t = trunc_exact(x);
    const F4 rest = x - t;
    const F4 up = select(rest >= splat(0.5f), t + splat(1.0f), t);
    return select(rest <= splat(-0.5f), t - splat(1.0f), up);
}

inline U4 rotl(U4 x, int r) { return (x << r) | (x >> (32 - r)); }

}  // namespace kova::lanes
