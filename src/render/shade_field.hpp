// The renderer's per-pixel work for one lane width F (four or eight floats): fractal
// value noise, the lattice and gradient blend, grain, contrast, posterisation, detail
// noise and the HSV palette. Included by one translation unit per lane width; every
// function has internal linkage, so each width keeps code compiled for its own
// processor.
//
// Every value is computed with the same single-precision operations, in the same
// order, as the per-pixel formulas; the passes only avoid repeating work:
//  - Everything up to the grain depends on the folded position alone, so it is
//    computed once per distinct position ("sample") and shared by the pixels that
//    land on it (mirrored pixels, and pixels the radial fold sends to the same point).
//  - Without the radial fold the noise coordinates of a column do not depend on the
//    row and vice versa, so the lattice hashes are split into a column half and a row
//    half, and rows that fall into the same noise cell share their interpolated edges.
#pragma once

#include <math.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <limits>

#include "render/lanes.hpp"
#include "render/render_state.hpp"

namespace kova::renderer {
namespace {

using namespace lanes;

// int(floor(x)) with saturation, NaN giving 0.
inline std::int32_t floor_cell(float x) {
    if (x >= -2147483648.0f && x < 2147483648.0f) {
        const auto t = static_cast<std::int32_t>(x);  // toward zero
        return static_cast<float>(t) > x ? t - 1 : t;
    }
    if (x >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    return x < 0.0f ? std::numeric_limits<std::int32_t>::min() : 0;
}

// int(floor(x)) per lane, as floor_cell.
template <class F>
inline IntLanes<F> floor_cell(F x) {
    using I = IntLanes<F>;
    const F low = splat<F>(-2147483648.0f), high = splat<F>(2147483648.0f);
    const I in_range = (x >= low) & (x < high);
    if (all_set(in_range)) {  // the usual case: no lane saturates
        const I t = to_int(x);
        return t + (to_float(t) > x);  // a true lane is -1
    }
    const F safe = select(in_range, x, splat<F>(0.0f));
    I t = to_int(safe);
    t = t + (to_float(t) > safe);  // a true lane is -1
    I r = select(in_range, t, splat<I>(0));
    r = select(x >= high, splat<I>(std::numeric_limits<std::int32_t>::max()), r);
    return select(x < low, splat<I>(std::numeric_limits<std::int32_t>::min()), r);
}

// smoothstep of the fraction of x above its cell index.
inline float smooth_fraction(float x, std::int32_t cell) {
    const float f = x - static_cast<float>(cell);
    return (3.0f - 2.0f * f) * (f * f);
}
template <class F>
inline F smooth_fraction(F x, IntLanes<F> cell) {
    const F f = x - to_float(cell);
    return (splat<F>(3.0f) - splat<F>(2.0f) * f) * (f * f);
}

// h converted to the nearest float, times 2^-32.
inline float unit(std::uint32_t h) { return static_cast<float>(h) * 0x1p-32f; }
template <class U>
inline FloatLanes<U> unit(U h) {
    return to_float(h) * splat<FloatLanes<U>>(0x1p-32f);
}

template <class U>
inline U avalanche(U h) {
    h ^= h >> 16;
    h *= kMixA;
    h ^= h >> 13;
    return h;
}

// The column half of lattice_hash: rotl(s XOR (a × 0x85EBCA6B), 13).
inline std::uint32_t lattice_column(std::uint32_t a, std::uint32_t s) { return std::rotl(s ^ (a * kMixA), 13); }

// lattice_hash from its column half and the row product b × 0xC2B2AE35.
inline float lattice_finish(std::uint32_t column, std::uint32_t row_product) {
    return unit(avalanche(std::rotl(column ^ row_product, 17) * kMixC));
}
template <class U>
inline FloatLanes<U> lattice_finish(U column, U row_product) {
    return unit(avalanche(rotl(column ^ row_product, 17) * kMixC));
}

// (b − a)·t + a per lane.
template <class F>
inline F lerp(F a, F b, F t) {
    return (b - a) * t + a;
}

// Lattice values at row product b for n column halves (n whole groups of lanes).
template <class F>
void finish_cells(const std::uint32_t* columns, int n, std::uint32_t row_product, float* out) {
    using U = UintLanes<F>;
    const U b = splat<U>(row_product);
    for (int j = 0; j < n; j += kWidth<F>) store(out + j, lattice_finish(load<U>(columns + j), b));
}

// Value noise at grid points (xs[c], ys[r]) for c < nx, r < ny (nx whole groups of
// lanes), written to out[r × kStride + c]. The four corner hashes of a point share
// their column half with its column and their row half with its row; rows in the same
// cell row share the two interpolated cell edges, and a row one cell further on reuses
// the upper edge as its lower one.
template <class F>
void grid_noise(const float* xs, int nx, const float* ys, int ny, std::uint32_t s, float* out) {
    constexpr int W = kWidth<F>;
    std::array<std::int32_t, kStride> xi;
    std::array<float, kStride> sx;
    std::int64_t lo = std::numeric_limits<std::int64_t>::max(), hi = std::numeric_limits<std::int64_t>::min();
    for (int c = 0; c < nx; ++c) {
        xi[c] = floor_cell(xs[c]);
        sx[c] = smooth_fraction(xs[c], xi[c]);
        lo = std::min<std::int64_t>(lo, xi[c]);
        hi = std::max<std::int64_t>(hi, xi[c]);
    }
    // Cell columns: the whole range lo .. hi + 1 when it is short, else each column's
    // own pair (xi, xi + 1). cell_of[c] is the index of xi; xi + 1 follows it.
    constexpr int kMaxCells = 2 * kStride;
    std::array<std::uint32_t, kMaxCells> column_hash{};
    std::array<int, kStride> cell_of;
    int ncells = 0;
    if (hi - lo + 2 <= kMaxCells) {
        ncells = static_cast<int>(hi - lo + 2);
        for (int j = 0; j < ncells; ++j)
            column_hash[j] = lattice_column(static_cast<std::uint32_t>(lo) + static_cast<std::uint32_t>(j), s);
        for (int c = 0; c < nx; ++c) cell_of[c] = static_cast<int>(xi[c] - lo);
    } else {
        ncells = 2 * nx;
        for (int c = 0; c < nx; ++c) {
            column_hash[2 * c] = lattice_column(static_cast<std::uint32_t>(xi[c]), s);
            column_hash[2 * c + 1] = lattice_column(static_cast<std::uint32_t>(xi[c]) + 1u, s);
            cell_of[c] = 2 * c;
        }
    }
    const int ncells_whole = (ncells + W - 1) / W * W;  // the extra cells are never read
    std::array<float, kMaxCells> lower_row, upper_row;   // lattice values at rows yi, yi + 1
    float* lower = lower_row.data();
    float* upper = upper_row.data();
    std::array<float, kStride> a0, a1;
    bool have_row = false;
    std::uint32_t row_cell = 0;
    for (int r = 0; r < ny; ++r) {
        const std::int32_t yi = floor_cell(ys[r]);
        const float sy = smooth_fraction(ys[r], yi);
        const auto cell = static_cast<std::uint32_t>(yi);
        if (!have_row || cell != row_cell) {
            if (have_row && cell == row_cell + 1u) {
                std::swap(lower, upper);
            } else {
                finish_cells<F>(column_hash.data(), ncells_whole, cell * kMixB, lower);
            }
            finish_cells<F>(column_hash.data(), ncells_whole, (cell + 1u) * kMixB, upper);
            for (int c = 0; c < nx; ++c) {
                const int j = cell_of[c];
                a0[c] = (lower[j + 1] - lower[j]) * sx[c] + lower[j];
                a1[c] = (upper[j + 1] - upper[j]) * sx[c] + upper[j];
            }
            have_row = true;
            row_cell = cell;
        }
        float* dst = out + static_cast<std::size_t>(r) * kStride;
        const F syv = splat<F>(sy);
        for (int c = 0; c < nx; c += W) store(dst + c, lerp(load<F>(&a0[c]), load<F>(&a1[c]), syv));
    }
}

// Value noise at n arbitrary points (xs[j], ys[j]), n whole groups of lanes, written
// to out[j]. When the points cover few cells, the lattice values of those cells are
// computed once and looked up.
template <class F>
void point_noise(const float* xs, const float* ys, int n, std::uint32_t s, float* out, Scratch& w) {
    using I = IntLanes<F>;
    using U = UintLanes<F>;
    constexpr int W = kWidth<F>;
    I xlo = splat<I>(std::numeric_limits<std::int32_t>::max()), xhi = splat<I>(std::numeric_limits<std::int32_t>::min());
    I ylo = xlo, yhi = xhi;
    for (int j = 0; j < n; j += W) {
        const F x = load<F>(xs + j), y = load<F>(ys + j);
        const I xi = floor_cell(x), yi = floor_cell(y);
        store(&w.xi[j], xi);
        store(&w.yi[j], yi);
        store(&w.sx[j], smooth_fraction(x, xi));
        store(&w.sy[j], smooth_fraction(y, yi));
        xlo = select(xi < xlo, xi, xlo);
        xhi = select(xi > xhi, xi, xhi);
        ylo = select(yi < ylo, yi, ylo);
        yhi = select(yi > yhi, yi, yhi);
    }
    std::int64_t x_lo = xlo[0], x_hi = xhi[0], y_lo = ylo[0], y_hi = yhi[0];
    for (int l = 1; l < W; ++l) {
        x_lo = std::min<std::int64_t>(x_lo, xlo[l]);
        x_hi = std::max<std::int64_t>(x_hi, xhi[l]);
        y_lo = std::min<std::int64_t>(y_lo, ylo[l]);
        y_hi = std::max<std::int64_t>(y_hi, yhi[l]);
    }
    const std::int64_t ncx = x_hi - x_lo + 2;
    const std::int64_t ncy = y_hi - y_lo + 2;
    const std::int64_t limit = std::min<std::int64_t>(4 * static_cast<std::int64_t>(n), Scratch::kMaxCells);
    if (n > 0 && ncx <= limit && ncy <= limit && ncx * ncy <= limit) {
        const auto width = static_cast<int>(ncx);
        const int width_whole = (width + W - 1) / W * W;
        for (int cx = 0; cx < width_whole; ++cx)
            w.column_hash[cx] = lattice_column(static_cast<std::uint32_t>(x_lo) + static_cast<std::uint32_t>(cx), s);
        for (int cy = 0; cy < static_cast<int>(ncy); ++cy) {
            const std::uint32_t b = (static_cast<std::uint32_t>(y_lo) + static_cast<std::uint32_t>(cy)) * kMixB;
            // Rows are width apart; the lanes past width are overwritten by the next row.
            finish_cells<F>(w.column_hash.data(), width_whole, b, &w.cells[static_cast<std::size_t>(cy) * width]);
        }
        const auto x0 = static_cast<std::int32_t>(x_lo), y0 = static_cast<std::int32_t>(y_lo);
        const float* cells = w.cells.data();
        for (int j = 0; j < n; j += W) {
            const I at = (load<I>(&w.yi[j]) - splat<I>(y0)) * splat<I>(width) + (load<I>(&w.xi[j]) - splat<I>(x0));
            F z00, z10, z01, z11;
            gather_pairs(cells, at, z00, z10);
            gather_pairs(cells + width, at, z01, z11);
            const F sxv = load<F>(&w.sx[j]);
            store(out + j, lerp(lerp(z00, z10, sxv), lerp(z01, z11, sxv), load<F>(&w.sy[j])));
        }
        return;
    }
    const U seed = splat<U>(s);
    for (int j = 0; j < n; j += W) {
        const U x0 = to_unsigned(load<I>(&w.xi[j])), y0 = to_unsigned(load<I>(&w.yi[j]));
        // (x0 + 1) × k is x0 × k + k modulo 2^32: one product for both neighbours.
        const U x0a = x0 * kMixA, b0 = y0 * kMixB;
        const U c0 = rotl(seed ^ x0a, 13), c1 = rotl(seed ^ (x0a + kMixA), 13);
        const U b1 = b0 + kMixB;
        const F sxv = load<F>(&w.sx[j]);
        const F a0 = lerp(lattice_finish(c0, b0), lattice_finish(c1, b0), sxv);
        const F a1 = lerp(lattice_finish(c0, b1), lattice_finish(c1, b1), sxv);
        store(out + j, lerp(a0, a1, load<F>(&w.sy[j])));
    }
}

// Calls f(j) for the first slot j of every group of lanes of sample slots.
template <class F, class G>
void for_each_group(const Positions& pos, G&& f) {
    for (int r = 0; r < pos.rows; ++r)
        for (int c = 0; c < pos.cols; c += kWidth<F>) f(r * kStride + c);
}

// One noise layer over all samples at coordinates (x × scale, y × scale), where x
// holds the entries of u() and y those of v() in base coordinates.
template <class F>
void noise_layer(const Positions& pos, const float* x, const float* y, float scale, std::uint32_t s, float* out,
                 Scratch& w) {
    constexpr int W = kWidth<F>;
    const F k = splat<F>(scale);
    if (pos.grid) {
        std::array<float, kStride> cx, cy;
        for (int c = 0; c < pos.cols; c += W) store(&cx[c], load<F>(x + c) * k);
        for (int r = 0; r < pos.rows; ++r) cy[r] = y[r] * scale;
        grid_noise<F>(cx.data(), pos.cols, cy.data(), pos.rows, s, out);
        return;
    }
    for (int j = 0; j < pos.cols; j += W) {
        store(&w.xs[j], load<F>(x + j) * k);
        store(&w.ys[j], load<F>(y + j) * k);
    }
    point_noise<F>(w.xs.data(), w.ys.data(), pos.cols, s, out, w);
}

// Fractal noise (N / A over the octaves) of every sample, into w.sum.
template <class F>
void fractal_noise(const Setup& p, const Positions& pos, Scratch& w) {
    const float* u = pos.u();
    const float* v = pos.v();
    for (int j = 0; j < pos.cols; ++j) w.px[j] = p.freq * u[j] + p.mx;
    for (int j = 0; j < pos.v_count(); ++j) w.py[j] = p.freq * v[j] + p.my;

    float amplitude = 1.0f;
    float g = 1.0f;
    std::uint32_t s = p.s0;
    float A = 0.0f;
    for_each_group<F>(pos, [&](int j) { store(&w.sum[j], splat<F>(0.0f)); });
    for (std::uint32_t o = 0; o < p.octaves; ++o) {
        noise_layer<F>(pos, w.px.data(), w.py.data(), g, s, w.nv.data(), w);
        const F amp = splat<F>(amplitude);
        for_each_group<F>(pos, [&](int j) { store(&w.sum[j], load<F>(&w.sum[j]) + load<F>(&w.nv[j]) * amp); });
        A = A + amplitude;
        amplitude = amplitude * p.gain;
        g = g * 2.0f;
        s = s + kGolden;
    }
    if (A > 0.0f) {
        const F total = splat<F>(A);
        for_each_group<F>(pos, [&](int j) { store(&w.sum[j], load<F>(&w.sum[j]) / total); });
    } else {
        for_each_group<F>(pos, [&](int j) { store(&w.sum[j], splat<F>(0.0f)); });
    }
}

// The positional terms of every sample: the blended field value before grain
// (w.val) and the warmth term of the hue (w.warm).
template <class F>
void positional_terms(const Setup& p, const Latent& L, const Positions& pos, Scratch& w) {
    constexpr float kTwoPi = 6.2831855f;
    const float* u = pos.u();
    const float* v = pos.v();
    // The u and v halves of the lattice and gradient terms.
    float* wave_u = w.xs.data();   // sin(pf·(u − 0.5)·2π + ta) × 0.5
    float* wave_v = w.ys.data();   // cos(pf·(v − 0.5)·2π + tb)
    float* slope_u = w.px.data();  // (u − 0.5)·gx
    float* slope_v = w.py.data();  // (v − 0.5)·gy
    for (int c = 0; c < pos.cols; ++c) {
        wave_u[c] = p.lattice ? ::sinf(p.pf * (u[c] - 0.5f) * kTwoPi + p.ta) * 0.5f : 0.0f;
        slope_u[c] = (u[c] - 0.5f) * p.gx;
    }
    for (int r = 0; r < pos.v_count(); ++r) {
        wave_v[r] = p.lattice ? ::cosf(p.pf * (v[r] - 0.5f) * kTwoPi + p.tb) : 0.0f;
        slope_v[r] = (v[r] - 0.5f) * p.gy;
    }
    const F locality = splat<F>(L[21]), periodicity = splat<F>(L[16]), warmth = splat<F>(L[4]);
    const F half = splat<F>(0.5f), quarter = splat<F>(0.25f);
    for (int r = 0; r < pos.rows; ++r) {
        for (int c = 0; c < pos.cols; c += kWidth<F>) {
            const int j = r * kStride + c;
            // The v half comes from the row on the grid and from the sample itself in the fold.
            const F wv = pos.grid ? splat<F>(wave_v[r]) : load<F>(wave_v + c);
            const F sv = pos.grid ? splat<F>(slope_v[r]) : load<F>(slope_v + c);
            const F base = load<F>(&w.sum[j]);
            const F per = p.lattice ? wv * load<F>(wave_u + c) + half : half;
            const F grad = (sv + load<F>(slope_u + c)) * half + half;
            const F mixed = (grad - base) * locality + base;
            store(&w.val[j], (per - mixed) * periodicity + mixed);
            store(&w.warm[j], (base - half) * warmth * quarter);
        }
    }
}

// Detail-noise offset ((finer·0.5 + fine) / 1.5 − 0.5)·0.2·L[22] of every sample.
template <class F>
void detail_terms(const Setup& p, const Latent& L, const Positions& pos, Scratch& w) {
    const float* u = pos.u();
    const float* v = pos.v();
    for (int c = 0; c < pos.cols; ++c) w.px[c] = 2.0f * u[c];
    for (int r = 0; r < pos.v_count(); ++r) w.py[r] = 2.0f * v[r];
    noise_layer<F>(pos, w.px.data(), w.py.data(), 1.0f, p.d1, w.nv.data(), w);   // fine
    noise_layer<F>(pos, w.px.data(), w.py.data(), 2.0f, p.d2, w.nv2.data(), w);  // finer
    const F amount = splat<F>(L[22]), half = splat<F>(0.5f);
    for_each_group<F>(pos, [&](int j) {
        const F fine = load<F>(&w.nv[j]), finer = load<F>(&w.nv2[j]);
        store(&w.detail[j], ((finer * half + fine) / splat<F>(1.5f) - half) * splat<F>(0.2f) * amount);
    });
}

// The field value of one row of pixels after grain, contrast, posterisation and
// detail (steps 8 to 12), into o; the warmth term of each pixel into warm. Works in
// whole groups of lanes, so up to 4 values past the row are computed and unused.
template <class F>
void tone_row(const Setup& p, const Scratch& w, int i, const std::array<std::uint32_t, kStride>& grain_column,
              std::array<float, kStride>& o, std::array<float, kStride>& warm) {
    using U = UintLanes<F>;
    const std::uint16_t* samples = &w.sample[static_cast<std::size_t>(i) * kSide];
    const U grain_row = splat<U>(static_cast<std::uint32_t>(i) * kMixB);
    const float neg_kc = -p.kc;
    for (int k = 0; k < kSide; k += kWidth<F>) {
        store(&warm[k], gather<F>(w.warm.data(), samples + k));
        F v = gather<F>(w.val.data(), samples + k);
        if (p.grainy) {
            const F g = unit(avalanche(load<U>(&grain_column[k]) ^ grain_row));
            v = clamp01((g - splat<F>(0.5f)) * splat<F>(p.grain) + v);
        }
        v = clamp01(v);
        if (p.contrast) {
            const F a = (v - splat<F>(0.5f)) * splat<F>(neg_kc);
            const F e = build<F>([&](int n) { return ::expf(a[n]); });
            v = splat<F>(1.0f) / (splat<F>(1.0f) + e);
        }
        if (p.posterise) {
            const F levels = splat<F>(p.levels);
            v = v + (round_exact(levels * v) / levels - v) * splat<F>(p.pw);
        }
        if (p.detail) v = clamp01(gather<F>(w.detail.data(), samples + k) + v);
        store(&o[k], v);
    }
}

// int(min(255, max(0, round(c × 255)))) per lane, a channel byte; NaN gives 0.
// Clamping before rounding gives the same level as rounding first.
template <class F>
inline IntLanes<F> channel_levels(F c) {
    F x = c * splat<F>(255.0f);
    x = at_most(at_least(x, splat<F>(0.0f)), splat<F>(255.0f));
    const IntLanes<F> t = to_int(x);
    return t - (x - to_float(t) >= splat<F>(0.5f));  // a true lane is -1
}

// Steps 13 to 15 for one row: hue, saturation and value from the field value o and
// the warmth term, converted to RGB bytes.
template <class F>
void colour_row(const std::array<float, kStride>& o, const std::array<float, kStride>& warm, const Latent& L,
                std::uint8_t* out) {
    using I = IntLanes<F>;
    const F hue0 = splat<F>(L[0]), sat = splat<F>(L[1]), value = splat<F>(L[2]), spread = splat<F>(L[3]);
    const F zero = splat<F>(0.0f), half = splat<F>(0.5f), one = splat<F>(1.0f);
    std::array<std::int32_t, kStride> rgb;  // R | G << 8 | B << 16 of each pixel
    for (int k = 0; k < kSide; k += kWidth<F>) {
        const F ok = load<F>(&o[k]);
        const F hue = load<F>(&warm[k]) + (hue0 + (ok - half) * spread * splat<F>(0.6f));
        // Adding 0 instead of skipping the step can only turn -0 into +0, which gives
        // the same colour.
        F h = fmod_one(hue);
        h = h + reinterpret<F>((h < zero) & bits(one));
        h = fmod_one(h);
        h = h + reinterpret<F>((h < zero) & bits(one));
        const F S = clamp01((ok * half + half) * sat);
        const F V = clamp01((ok * splat<F>(0.75f) + splat<F>(0.25f)) * value);

        // h is now in [0, 1) or NaN, so h6 is in [0, 6) and its floor is already the
        // sector (0 to 5); NaN takes sector 0 as int(NaN) = 0 does.
        const F h6 = h * splat<F>(6.0f);
        const I sector = to_int(at_least(h6, zero));
        const F f = h6 - to_float(sector);
        const F p = (one - S) * V;
        const F q = (one - S * f) * V;
        const F w = (one - S * (one - f)) * V;
        auto is = [&](int n) { return sector == splat<I>(n); };
        // Sectors 0..5 give (V,w,p) (q,V,p) (p,V,w) (p,q,V) (w,p,V) (V,p,q).
        const F r = select(is(0) | is(5), V, select(is(1), q, select(is(4), w, p)));
        const F g = select(is(1) | is(2), V, select(is(0), w, select(is(3), q, p)));
        const F b = select(is(3) | is(4), V, select(is(2), w, select(is(5), q, p)));
        store(&rgb[k], channel_levels(r) | channel_levels(g) << 8 | channel_levels(b) << 16);
    }
    // Four bytes per pixel, the fourth overwritten by the next pixel; the last pixel
    // of the row takes three, so nothing is written past the row.
    for (int k = 0; k + 1 < kSide; ++k) std::memcpy(out + 3 * k, &rgb[k], 4);
    std::memcpy(out + 3 * (kSide - 1), &rgb[kSide - 1], 3);
}

// Steps 4 to 15: the positional terms of every sample, then every pixel from them.
template <class F>
void shade_field(const Setup& p, const Latent& L, const Positions& pos, Scratch& w, PixelBytes& out) {
    fractal_noise<F>(p, pos, w);
    positional_terms<F>(p, L, pos, w);
    if (p.detail) detail_terms<F>(p, L, pos, w);

    std::array<std::uint32_t, kStride> grain_column;  // rotl((k × 0x85EBCA6B) XOR s0, 13)
    for (int k = 0; k < kStride; ++k) grain_column[k] = std::rotl((static_cast<std::uint32_t>(k) * kMixA) ^ p.s0, 13);
    std::array<float, kStride> o, warm;
    for (int i = 0; i < kSide; ++i) {
        tone_row<F>(p, w, i, grain_column, o, warm);
        colour_row<F>(o, warm, L, &out[static_cast<std::size_t>(i) * kSide * 3]);
    }
}

}  // namespace
}  // namespace kova::renderer
