// Four- and eight-lane single-precision and 32-bit integer values for the renderer's
// inner loops. Each lane operation is the same IEEE operation as its scalar
// counterpart, so a lane gives bit for bit the value the scalar formula gives;
// selections replace branches, which the picture data would make unpredictable.
//
// Everything here has internal linkage: the eight-lane renderer is compiled for AVX2
// in a translation unit of its own, and none of its code may stand in for the code of
// the four-lane renderer, which runs on every x86-64 processor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace kova::lanes {
namespace {

using F4 = float __attribute__((vector_size(16)));
using I4 = std::int32_t __attribute__((vector_size(16)));
using U4 = std::uint32_t __attribute__((vector_size(16)));
using F8 = float __attribute__((vector_size(32)));
using I8 = std::int32_t __attribute__((vector_size(32)));
using U8 = std::uint32_t __attribute__((vector_size(32)));

// The float, signed and unsigned integer lanes of one width (in bytes).
template <std::size_t Bytes>
struct LaneSet;
template <>
struct LaneSet<16> {
    using F = F4;
    using I = I4;
    using U = U4;
};
template <>
struct LaneSet<32> {
    using F = F8;
    using I = I8;
    using U = U8;
};
template <class V>
using FloatLanes = typename LaneSet<sizeof(V)>::F;
template <class V>
using IntLanes = typename LaneSet<sizeof(V)>::I;
template <class V>
using UintLanes = typename LaneSet<sizeof(V)>::U;

// Number of lanes of a lane type.
template <class V>
constexpr int kWidth = static_cast<int>(sizeof(V) / 4);

// Unaligned loads and stores through memcpy: no alignment is assumed anywhere.
template <class V, class E>
inline V load(const E* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class V, class E>
inline void store(E* p, V v) {
    std::memcpy(p, &v, sizeof v);
}

// A lane value built from f(0) … f(width − 1) in registers: writing single lanes
// through memory would stall the vector loads that follow.
template <class V, class G>
inline V build(G&& f) {
    return [&]<std::size_t... n>(std::index_sequence<n...>) {
        return V{f(static_cast<int>(n))...};
    }(std::make_index_sequence<kWidth<V>>{});
}

template <class V, class E>
inline V splat(E x) {
    return build<V>([x](int) { return x; });
}

// base[index[n]] for each lane n.
template <class F>
inline F gather(const float* base, const std::uint16_t* index) {
    return build<F>([&](int n) { return base[index[n]]; });
}

template <class To, class From>
inline To reinterpret(From x) {
    static_assert(sizeof(To) == sizeof(From));
    To v;
    std::memcpy(&v, &x, sizeof v);
    return v;
}
template <class F>
inline IntLanes<F> bits(F x) {
    return reinterpret<IntLanes<F>>(x);
}
template <class I>
inline UintLanes<I> to_unsigned(I x) {
    return reinterpret<UintLanes<I>>(x);
}

// base[index[n]] and base[index[n] + 1] for each lane n, as two lane values: the pair
// is loaded in one piece, and the pairs of all lanes are then split into firsts and
// seconds.
using F2 = float __attribute__((vector_size(8)));
template <class F>
inline void gather_pairs(const float* base, IntLanes<F> index, F& first, F& second) {
    F2 p[kWidth<F>];
    for (int n = 0; n < kWidth<F>; ++n) std::memcpy(&p[n], base + index[n], sizeof(F2));
    if constexpr (kWidth<F> == 4) {
        const F a = __builtin_shufflevector(p[0], p[1], 0, 1, 2, 3);
        const F b = __builtin_shufflevector(p[2], p[3], 0, 1, 2, 3);
        first = __builtin_shufflevector(a, b, 0, 2, 4, 6);
        second = __builtin_shufflevector(a, b, 1, 3, 5, 7);
    } else {
        // Pairs 0, 1, 4, 5 in a and 2, 3, 6, 7 in b, so that each half of the result
        // takes its lanes from the same halves of a and b.
        const F a = __builtin_shufflevector(__builtin_shufflevector(p[0], p[1], 0, 1, 2, 3),
                                            __builtin_shufflevector(p[4], p[5], 0, 1, 2, 3), 0, 1, 2, 3, 4, 5, 6, 7);
        const F b = __builtin_shufflevector(__builtin_shufflevector(p[2], p[3], 0, 1, 2, 3),
                                            __builtin_shufflevector(p[6], p[7], 0, 1, 2, 3), 0, 1, 2, 3, 4, 5, 6, 7);
        first = __builtin_shufflevector(a, b, 0, 2, 8, 10, 4, 6, 12, 14);
        second = __builtin_shufflevector(a, b, 1, 3, 9, 11, 5, 7, 13, 15);
    }
}

// True when every lane of a mask is set.
template <class M>
inline bool all_set(M mask) {
#if defined(__AVX__)
    if constexpr (sizeof(M) == 32) return _mm256_movemask_ps(reinterpret<__m256>(mask)) == 0xFF;
#endif
#if defined(__SSE2__)
    if constexpr (sizeof(M) == 16) return _mm_movemask_ps(reinterpret<__m128>(mask)) == 0xF;
#endif
    for (int n = 0; n < kWidth<M>; ++n)
        if (!mask[n]) return false;
    return true;
}

// mask ? a : b per lane; a mask lane is all ones or all zeros.
template <class M, class V>
inline V select(M mask, V a, V b) {
    return mask ? a : b;
}

// Lane-wise conversions: truncation toward zero (lanes must be in int32 range) and
// rounding to the nearest float.
template <class F>
inline IntLanes<F> to_int(F x) {
    return __builtin_convertvector(x, IntLanes<F>);
}
template <class I>
inline FloatLanes<I> to_float(I x) {
    return __builtin_convertvector(x, FloatLanes<I>);
}

template <class F>
inline F abs(F x) {
    return reinterpret<F>(bits(x) & splat<IntLanes<F>>(0x7FFFFFFF));
}
template <class F>
inline F copysign(F magnitude, F sign) {
    using I = IntLanes<F>;
    return reinterpret<F>((bits(magnitude) & splat<I>(0x7FFFFFFF)) |
                          (bits(sign) & splat<I>(static_cast<std::int32_t>(0x80000000u))));
}

// x > floor ? x : floor and x < ceiling ? x : ceiling per lane (the second operand
// when x is NaN). These are exactly the processor's MAXPS and MINPS where it has them.
template <class F>
inline F at_least(F x, F floor) {
#if defined(__AVX__)
    if constexpr (kWidth<F> == 8) return _mm256_max_ps(x, floor);
#endif
#if defined(__SSE2__)
    if constexpr (kWidth<F> == 4) return _mm_max_ps(x, floor);
#endif
    return select(x > floor, x, floor);
}
template <class F>
inline F at_most(F x, F ceiling) {
#if defined(__AVX__)
    if constexpr (kWidth<F> == 8) return _mm256_min_ps(x, ceiling);
#endif
#if defined(__SSE2__)
    if constexpr (kWidth<F> == 4) return _mm_min_ps(x, ceiling);
#endif
    return select(x < ceiling, x, ceiling);
}

// min(1, max(0, x)) with NaN giving 0, as clamp01.
template <class F>
inline F clamp01(F x) {
    return at_most(at_least(x, splat<F>(0.0f)), splat<F>(1.0f));
}

// truncf, exactly: magnitudes of 2^23 and more are already integers.
template <class F>
inline F trunc_exact(F x) {
    const auto small = abs(x) < splat<F>(8388608.0f);
    const F whole = to_float(to_int(select(small, x, splat<F>(0.0f))));
    return select(small, whole, x);
}

// fmodf(x, 1), exactly.
template <class F>
inline F fmod_one(F x) {
    return copysign(x - trunc_exact(x), x);
}

// roundf (half away from zero), exactly.
template <class F>
inline F round_exact(F x) {
    const F t = trunc_exact(x);
    const F rest = x - t;
    const F up = select(rest >= splat<F>(0.5f), t + splat<F>(1.0f), t);
    return select(rest <= splat<F>(-0.5f), t - splat<F>(1.0f), up);
}

template <class U>
inline U rotl(U x, int r) {
    return (x << r) | (x >> (32 - r));
}

}  // namespace
}  // namespace kova::lanes
