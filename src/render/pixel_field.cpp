// The pixel-field renderer: fractal value noise, mirror and radial folds, gradient and
// lattice blend, contrast, posterisation, grain, detail noise and the HSV palette.
//
// Every value is computed with the same single-precision operations, in the same
// order, as the per-pixel formulas; the renderer only avoids repeating work:
//  - Everything up to the grain depends on the folded position alone, so it is
//    computed once per distinct position ("sample") and shared by the pixels that
//    land on it (mirrored pixels, and pixels the radial fold sends to the same point).
//  - Without the radial fold the noise coordinates of a column do not depend on the
//    row and vice versa, so the lattice hashes are split into a column half and a row
//    half, and rows that fall into the same noise cell share their interpolated edges.
//  - With the radial fold the folded positions are fixed geometry, built once.
#include "render/pixel_field.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <unordered_map>
#include <vector>

#include "common/numeric.hpp"
#include "render/lanes.hpp"

namespace kova {

namespace {

constexpr std::uint32_t kMixA = 0x85EBCA6Bu;
constexpr std::uint32_t kMixB = 0xC2B2AE35u;
constexpr std::uint32_t kMixC = 0x27D4EB2Fu;
constexpr std::uint32_t kGolden = 0x9E3779B9u;
constexpr int kSide = kFieldSide;
constexpr int kPixels = kSide * kSide;

static_assert(sizeof(PixelBytes) == kFieldBytes, "the picture is always 100 x 100 RGB");

// h converted to the nearest float, times 2^-32.
inline float unit(std::uint32_t h) { return static_cast<float>(h) * 0x1p-32f; }

inline std::uint32_t avalanche(std::uint32_t h) {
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

// int(floor(x)) with saturation, NaN giving 0; equal to saturate_i32(floorf(x)).
inline std::int32_t floor_i32(float x) {
    if (x >= -2147483648.0f && x < 2147483648.0f) {
        const auto t = static_cast<std::int32_t>(x);  // toward zero
        return static_cast<float>(t) > x ? t - 1 : t;
    }
    return saturate_i32(x);
}

// int(min(255, max(0, round(c × 255)))) per lane, a channel byte; NaN gives 0.
// Clamping before rounding gives the same level as rounding first.
inline lanes::I4 channel_levels(lanes::F4 c) {
    using namespace lanes;
    F4 x = c * splat(255.0f);
    x = select(x > splat(0.0f), x, splat(0.0f));
    x = select(x < splat(255.0f), x, splat(255.0f));
    const I4 t = to_int(x);
    return t - (x - to_float(t) >= splat(0.5f));  // a true lane is -1
}

// The per-render values of the latent.
struct Setup {
    float freq, pf, grain, mx, my, gain, kc, levels, pw, gx, gy, ta, tb;
    std::uint32_t octaves, s0, d1, d2;
    bool mirror_h, mirror_v, radial, lattice, grainy, contrast, posterise, detail;
};

Setup setup_for(const Latent& L, float t, std::uint32_t render_seed) {
    Setup p{};
    p.freq = L[9] * 7.5f + 0.6f;
    p.pf = L[11] * 4.0f + 0.2f;
    p.grain = L[12] * 0.4f;
    p.mx = (L[14] - 0.5f) * 0.6f * t;
    p.my = (L[15] - 0.5f) * 0.6f * t;
    p.octaves = saturate_u32(std::round(L[18] * 5.0f + 1.0f));
    if (p.octaves == 0) p.octaves = 1;
    p.gain = L[17] * 0.45f + 0.3f;
    const std::uint32_t seed = saturate_u32(L[23] * 1000000.0f) + render_seed;
    p.s0 = seed * kGolden;
    p.d1 = (seed ^ 0xA1B2C3D4u) * kGolden;
    p.d2 = p.d1 + kGolden;
    p.kc = (L[5] - 0.5f) * 10.0f;
    p.levels = (L[10] - 0.5f) * 12.0f * 2.0f + 3.0f;
    p.pw = clamp01((L[10] - 0.5f) * 2.0f);
    p.gx = (L[19] - 0.5f) * 2.0f;
    p.gy = (L[20] - 0.5f) * 2.0f;
    p.ta = 0.8f * t;
    p.tb = 0.55f * t;
    p.mirror_h = L[6] > 0.5f;
    p.mirror_v = L[7] > 0.5f;
    p.radial = L[8] > 0.5f;
    p.lattice = L[16] > 0.05f;
    p.grainy = p.grain > 0.0f;
    p.contrast = !(std::fabs(p.kc) < 0.001f);
    p.posterise = L[10] > 0.5f;
    p.detail = L[22] > 0.2f;
    return p;
}

// Row i of the picture reads row mirror_row(i) of the unfolded field (likewise columns).
inline int mirrored(int n, bool mirror) { return mirror && n >= 51 ? 100 - n : n; }

// The distinct positions the radial fold sends the pixels to, for one mirror setting.
struct FoldLayout {
    std::vector<float> u, v;                    // normalised folded position per sample
    std::array<std::uint16_t, kPixels> sample;  // sample index of each pixel, row-major
};

FoldLayout build_fold_layout(bool mirror_h, bool mirror_v) {
    constexpr float kHalfPi = 1.5707964f;
    constexpr float kPi = 3.1415927f;
    FoldLayout layout;
    std::unordered_map<std::uint64_t, std::uint16_t> index;
    for (int i = 0; i < kSide; ++i) {
        for (int k = 0; k < kSide; ++k) {
            const auto xv = static_cast<float>(mirrored(k, mirror_h));
            const auto yv = static_cast<float>(mirrored(i, mirror_v));
            const float dx = xv - 50.0f;
            const float dy = yv - 50.0f;
            const float r = std::sqrt(dx * dx + dy * dy);
            float theta = std::fabs(std::atan2(dy, dx));
            if (theta > kHalfPi) theta = kPi - theta;
            const float u = (std::cos(theta) * r + 50.0f) * 0.01f;
            const float v = (std::sin(theta) * r + 50.0f) * 0.01f;
            const std::uint64_t key =
                (std::uint64_t{std::bit_cast<std::uint32_t>(u)} << 32) | std::bit_cast<std::uint32_t>(v);
            const auto [it, inserted] = index.try_emplace(key, static_cast<std::uint16_t>(layout.u.size()));
            if (inserted) {
                layout.u.push_back(u);
                layout.v.push_back(v);
            }
            layout.sample[static_cast<std::size_t>(i) * kSide + k] = it->second;
        }
    }
    return layout;
}

const FoldLayout& fold_layout(bool mirror_h, bool mirror_v) {
    static const std::array<FoldLayout, 4> layouts = {
        build_fold_layout(false, false), build_fold_layout(true, false),
        build_fold_layout(false, true), build_fold_layout(true, true)};
    return layouts[(mirror_h ? 1 : 0) + (mirror_v ? 2 : 0)];
}

// Working arrays of one render, reused between renders on the same thread.
struct Scratch {
    // Per sample (at most one per pixel).
    std::array<float, kPixels> px, py;  // freq·u + mx, freq·v + my
    std::array<float, kPixels> xs, ys;  // coordinates of one noise layer
    std::array<float, kPixels> nv, nv2, sum;
    std::array<float, kPixels> val, warm, detail;
    std::array<std::int32_t, kPixels> xi, yi;
    std::array<float, kPixels> sx, sy;
    std::array<std::uint16_t, kPixels> sample;
    // Lattice values over the cells that one noise layer touches.
    static constexpr std::size_t kMaxCells = 4 * kPixels;
    std::array<std::uint32_t, kMaxCells> column_hash;
    std::array<float, kMaxCells> cells;
};

Scratch& scratch() {
    thread_local std::unique_ptr<Scratch> s = std::make_unique<Scratch>();
    return *s;
}

// smoothstep of the fraction of x above its cell index.
inline float smooth_fraction(float x, std::int32_t cell) {
    const float f = x - static_cast<float>(cell);
    return (3.0f - 2.0f * f) * (f * f);
}

// Value noise at grid points (xs[c], ys[r]) for c < nx, r < ny, written to
// out[r × 100 + c]. The four corner hashes of a point share their column half with
// its column and their row half with its row; rows in the same cell row share the
// two interpolated cell edges, and a row one cell further on reuses the upper edge.
void grid_noise(const float* xs, int nx, const float* ys, int ny, std::uint32_t s, float* out) {
    std::array<std::int32_t, kSide> xi;
    std::array<float, kSide> sx;
    std::int64_t lo = std::numeric_limits<std::int64_t>::max(), hi = std::numeric_limits<std::int64_t>::min();
    for (int c = 0; c < nx; ++c) {
        xi[c] = floor_i32(xs[c]);
        sx[c] = smooth_fraction(xs[c], xi[c]);
        lo = std::min<std::int64_t>(lo, xi[c]);
        hi = std::max<std::int64_t>(hi, xi[c]);
    }
    // Cell columns: the whole range lo .. hi + 1 when it is short, else each column's
    // own pair (xi, xi + 1). cell_of[c] is the index of xi; xi + 1 follows it.
    std::array<std::uint32_t, 2 * kSide> column_hash;
    std::array<int, kSide> cell_of;
    int ncells = 0;
    if (hi - lo + 2 <= 2 * nx) {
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
    std::array<float, 2 * kSide> lower_row, upper_row;  // lattice values at rows yi, yi + 1
    float* lower = lower_row.data();
    float* upper = upper_row.data();
    std::array<float, kSide> a0, a1;
    bool have_row = false;
    std::uint32_t row_cell = 0;
    for (int r = 0; r < ny; ++r) {
        const std::int32_t yi = floor_i32(ys[r]);
        const float sy = smooth_fraction(ys[r], yi);
        const auto cell = static_cast<std::uint32_t>(yi);
        if (!have_row || cell != row_cell) {
            if (have_row && cell == row_cell + 1u) {
                std::swap(lower, upper);
            } else {
                const std::uint32_t b0 = cell * kMixB;
                for (int j = 0; j < ncells; ++j) lower[j] = lattice_finish(column_hash[j], b0);
            }
            const std::uint32_t b1 = (cell + 1u) * kMixB;
            for (int j = 0; j < ncells; ++j) upper[j] = lattice_finish(column_hash[j], b1);
            for (int c = 0; c < nx; ++c) {
                const int j = cell_of[c];
                a0[c] = (lower[j + 1] - lower[j]) * sx[c] + lower[j];
                a1[c] = (upper[j + 1] - upper[j]) * sx[c] + upper[j];
            }
            have_row = true;
            row_cell = cell;
        }
        float* dst = out + static_cast<std::size_t>(r) * kSide;
        for (int c = 0; c < nx; ++c) dst[c] = (a1[c] - a0[c]) * sy + a0[c];
    }
}

// Value noise at n arbitrary points (xs[j], ys[j]), written to out[j]. When the
// points cover few cells, the lattice values of those cells are computed once.
void point_noise(const float* xs, const float* ys, int n, std::uint32_t s, float* out, Scratch& w) {
    std::int64_t xlo = std::numeric_limits<std::int64_t>::max(), xhi = std::numeric_limits<std::int64_t>::min();
    std::int64_t ylo = xlo, yhi = xhi;
    for (int j = 0; j < n; ++j) {
        w.xi[j] = floor_i32(xs[j]);
        w.yi[j] = floor_i32(ys[j]);
        w.sx[j] = smooth_fraction(xs[j], w.xi[j]);
        w.sy[j] = smooth_fraction(ys[j], w.yi[j]);
        xlo = std::min<std::int64_t>(xlo, w.xi[j]);
        xhi = std::max<std::int64_t>(xhi, w.xi[j]);
        ylo = std::min<std::int64_t>(ylo, w.yi[j]);
        yhi = std::max<std::int64_t>(yhi, w.yi[j]);
    }
    const std::int64_t ncx = xhi - xlo + 2;
    const std::int64_t ncy = yhi - ylo + 2;
    const std::int64_t limit = std::min<std::int64_t>(4 * static_cast<std::int64_t>(n), Scratch::kMaxCells);
    if (n > 0 && ncx <= limit && ncy <= limit && ncx * ncy <= limit) {
        const auto width = static_cast<int>(ncx);
        for (int cx = 0; cx < width; ++cx)
            w.column_hash[cx] = lattice_column(static_cast<std::uint32_t>(xlo) + static_cast<std::uint32_t>(cx), s);
        for (int cy = 0; cy < static_cast<int>(ncy); ++cy) {
            const std::uint32_t b = (static_cast<std::uint32_t>(ylo) + static_cast<std::uint32_t>(cy)) * kMixB;
            float* row = &w.cells[static_cast<std::size_t>(cy) * width];
            for (int cx = 0; cx < width; ++cx) row[cx] = lattice_finish(w.column_hash[cx], b);
        }
        for (int j = 0; j < n; ++j) {
            const std::size_t at = static_cast<std::size_t>(w.yi[j] - ylo) * width + static_cast<std::size_t>(w.xi[j] - xlo);
            const float z00 = w.cells[at], z10 = w.cells[at + 1];
            const float z01 = w.cells[at + width], z11 = w.cells[at + width + 1];
            const float a0 = (z10 - z00) * w.sx[j] + z00;
            const float a1 = (z11 - z01) * w.sx[j] + z01;
            out[j] = (a1 - a0) * w.sy[j] + a0;
        }
        return;
    }
    for (int j = 0; j < n; ++j) {
        const auto x0 = static_cast<std::uint32_t>(w.xi[j]);
        const auto y0 = static_cast<std::uint32_t>(w.yi[j]);
        const std::uint32_t c0 = lattice_column(x0, s), c1 = lattice_column(x0 + 1u, s);
        const std::uint32_t b0 = y0 * kMixB, b1 = (y0 + 1u) * kMixB;
        const float z00 = lattice_finish(c0, b0), z10 = lattice_finish(c1, b0);
        const float z01 = lattice_finish(c0, b1), z11 = lattice_finish(c1, b1);
        const float a0 = (z10 - z00) * w.sx[j] + z00;
        const float a1 = (z11 - z01) * w.sx[j] + z01;
        out[j] = (a1 - a0) * w.sy[j] + a0;
    }
}

// The positions of one render: either an unfolded grid of nx distinct columns by ny
// distinct rows (sample index row × 100 + column), or the radial fold's samples.
struct Positions {
    bool grid = true;
    int nx = 0, ny = 0;                  // grid
    std::array<float, kSide> u_col{};    // grid: u of each column
    std::array<float, kSide> v_row{};    // grid: v of each row
    const FoldLayout* fold = nullptr;    // radial fold
    int count = 0;                       // number of sample slots
};

Positions positions_for(const Setup& p) {
    Positions pos;
    if (p.radial) {
        pos.grid = false;
        pos.fold = &fold_layout(p.mirror_h, p.mirror_v);
        pos.count = static_cast<int>(pos.fold->u.size());
        return pos;
    }
    pos.nx = p.mirror_h ? 51 : kSide;
    pos.ny = p.mirror_v ? 51 : kSide;
    for (int c = 0; c < pos.nx; ++c) pos.u_col[c] = static_cast<float>(c) * 0.01f;
    for (int r = 0; r < pos.ny; ++r) pos.v_row[r] = static_cast<float>(r) * 0.01f;
    pos.count = kPixels;
    return pos;
}

// One noise layer over all samples at coordinates (x × scale, y × scale) of the
// per-sample (grid: per-column and per-row) base coordinates x, y.
void noise_layer(const Positions& pos, const float* x, const float* y, float scale, std::uint32_t s, float* out,
                 Scratch& w) {
    if (pos.grid) {
        std::array<float, kSide> cx, cy;
        for (int c = 0; c < pos.nx; ++c) cx[c] = x[c] * scale;
        for (int r = 0; r < pos.ny; ++r) cy[r] = y[r] * scale;
        grid_noise(cx.data(), pos.nx, cy.data(), pos.ny, s, out);
        return;
    }
    for (int j = 0; j < pos.count; ++j) {
        w.xs[j] = x[j] * scale;
        w.ys[j] = y[j] * scale;
    }
    point_noise(w.xs.data(), w.ys.data(), pos.count, s, out, w);
}

// Calls f(j) for every sample index j of the positions.
template <typename F>
void for_each_sample(const Positions& pos, F&& f) {
    if (!pos.grid) {
        for (int j = 0; j < pos.count; ++j) f(j, j, j);
        return;
    }
    for (int r = 0; r < pos.ny; ++r)
        for (int c = 0; c < pos.nx; ++c) f(r * kSide + c, c, r);
}

// Fractal noise (N / A over the octaves) of every sample, into w.sum.
void fractal_noise(const Setup& p, const Positions& pos, Scratch& w) {
    const float* u = pos.grid ? pos.u_col.data() : pos.fold->u.data();
    const float* v = pos.grid ? pos.v_row.data() : pos.fold->v.data();
    const int nxs = pos.grid ? pos.nx : pos.count;
    const int nys = pos.grid ? pos.ny : pos.count;
    for (int j = 0; j < nxs; ++j) w.px[j] = p.freq * u[j] + p.mx;
    for (int j = 0; j < nys; ++j) w.py[j] = p.freq * v[j] + p.my;

    float amplitude = 1.0f;
    float g = 1.0f;
    std::uint32_t s = p.s0;
    float A = 0.0f;
    for_each_sample(pos, [&](int j, int, int) { w.sum[j] = 0.0f; });
    for (std::uint32_t o = 0; o < p.octaves; ++o) {
        noise_layer(pos, w.px.data(), w.py.data(), g, s, w.nv.data(), w);
        for_each_sample(pos, [&](int j, int, int) { w.sum[j] = w.sum[j] + w.nv[j] * amplitude; });
        A = A + amplitude;
        amplitude = amplitude * p.gain;
        g = g * 2.0f;
        s = s + kGolden;
    }
    for_each_sample(pos, [&](int j, int, int) { w.sum[j] = A > 0.0f ? w.sum[j] / A : 0.0f; });
}

// The positional terms of every sample: the blended field value before grain
// (w.val), the warmth term of the hue (w.warm) and the detail-noise offset (w.detail).
void positional_terms(const Setup& p, const Latent& L, const Positions& pos, Scratch& w) {
    constexpr float kTwoPi = 6.2831855f;
    const float* u = pos.grid ? pos.u_col.data() : pos.fold->u.data();
    const float* v = pos.grid ? pos.v_row.data() : pos.fold->v.data();
    const int nxs = pos.grid ? pos.nx : pos.count;
    const int nys = pos.grid ? pos.ny : pos.count;

    // Column-indexed and row-indexed halves of the lattice and gradient terms.
    float* wave_u = w.xs.data();    // sin(pf·(u − 0.5)·2π + ta) × 0.5
    float* wave_v = w.ys.data();    // cos(pf·(v − 0.5)·2π + tb)
    float* slope_u = w.px.data();   // (u − 0.5)·gx
    float* slope_v = w.py.data();   // (v − 0.5)·gy
    for (int c = 0; c < nxs; ++c) {
        if (p.lattice) wave_u[c] = std::sin(p.pf * (u[c] - 0.5f) * kTwoPi + p.ta) * 0.5f;
        slope_u[c] = (u[c] - 0.5f) * p.gx;
    }
    for (int r = 0; r < nys; ++r) {
        if (p.lattice) wave_v[r] = std::cos(p.pf * (v[r] - 0.5f) * kTwoPi + p.tb);
        slope_v[r] = (v[r] - 0.5f) * p.gy;
    }
    const float locality = L[21], periodicity = L[16], warmth = L[4];
    for_each_sample(pos, [&](int j, int c, int r) {
        const float base = w.sum[j];
        const float per = p.lattice ? wave_v[r] * wave_u[c] + 0.5f : 0.5f;
        const float grad = (slope_v[r] + slope_u[c]) * 0.5f + 0.5f;
        const float mixed = (grad - base) * locality + base;
        w.val[j] = (per - mixed) * periodicity + mixed;
        w.warm[j] = (base - 0.5f) * warmth * 0.25f;
    });
}

// Detail-noise offset ((finer·0.5 + fine) / 1.5 − 0.5)·0.2·L[22] of every sample.
void detail_terms(const Setup& p, const Latent& L, const Positions& pos, Scratch& w) {
    const float* u = pos.grid ? pos.u_col.data() : pos.fold->u.data();
    const float* v = pos.grid ? pos.v_row.data() : pos.fold->v.data();
    const int nxs = pos.grid ? pos.nx : pos.count;
    const int nys = pos.grid ? pos.ny : pos.count;
    for (int c = 0; c < nxs; ++c) w.px[c] = 2.0f * u[c];
    for (int r = 0; r < nys; ++r) w.py[r] = 2.0f * v[r];
    noise_layer(pos, w.px.data(), w.py.data(), 1.0f, p.d1, w.nv.data(), w);   // fine
    noise_layer(pos, w.px.data(), w.py.data(), 2.0f, p.d2, w.nv2.data(), w);  // finer
    const float amount = L[22];
    for_each_sample(pos, [&](int j, int, int) {
        w.detail[j] = ((w.nv2[j] * 0.5f + w.nv[j]) / 1.5f - 0.5f) * 0.2f * amount;
    });
}

// The sample index of every pixel.
void pixel_samples(const Setup& p, const Positions& pos, Scratch& w) {
    if (!pos.grid) {
        std::copy(pos.fold->sample.begin(), pos.fold->sample.end(), w.sample.begin());
        return;
    }
    for (int i = 0; i < kSide; ++i) {
        const int row = mirrored(i, p.mirror_v) * kSide;
        for (int k = 0; k < kSide; ++k)
            w.sample[static_cast<std::size_t>(i) * kSide + k] = static_cast<std::uint16_t>(row + mirrored(k, p.mirror_h));
    }
}

// The field value of one row of pixels after grain, contrast, posterisation and
// detail (steps 8 to 12), into o; the warmth term of each pixel into warm.
void tone_row(const Setup& p, const Scratch& w, int i, const std::array<std::uint32_t, kSide>& grain_column,
              std::array<float, kSide>& o, std::array<float, kSide>& warm) {
    using namespace lanes;
    const std::uint16_t* samples = &w.sample[static_cast<std::size_t>(i) * kSide];
    std::array<float, kSide> detail;
    for (int k = 0; k < kSide; ++k) {
        const std::size_t j = samples[k];
        o[k] = w.val[j];
        warm[k] = w.warm[j];
        detail[k] = w.detail[j];
    }
    const U4 grain_row = splat_u(static_cast<std::uint32_t>(i) * kMixB);
    for (int k = 0; k < kSide; k += 4) {
        F4 val = load(&o[k]);
        if (p.grainy) {
            U4 h = load(&grain_column[k]) ^ grain_row;
            h ^= h >> 16;
            h *= kMixA;
            h ^= h >> 13;
            const F4 g = to_float(h) * splat(0x1p-32f);
            val = clamp01((g - splat(0.5f)) * splat(p.grain) + val);
        }
        store(&o[k], clamp01(val));
    }
    if (p.contrast) {
        const float neg_kc = -p.kc;
        for (int k = 0; k < kSide; ++k) o[k] = 1.0f / (1.0f + std::exp((o[k] - 0.5f) * neg_kc));
    }
    if (p.posterise || p.detail) {
        for (int k = 0; k < kSide; k += 4) {
            F4 v = load(&o[k]);
            if (p.posterise) {
                const F4 levels = splat(p.levels);
                v = v + (round_exact(levels * v) / levels - v) * splat(p.pw);
            }
            if (p.detail) v = clamp01(load(&detail[k]) + v);
            store(&o[k], v);
        }
    }
}

// Steps 13 to 15 for one row: hue, saturation and value from the field value o and
// the warmth term, converted to RGB bytes.
void colour_row(const std::array<float, kSide>& o, const std::array<float, kSide>& warm, const Latent& L,
                std::uint8_t* out) {
    using namespace lanes;
    const F4 hue0 = splat(L[0]), sat = splat(L[1]), value = splat(L[2]), spread = splat(L[3]);
    const F4 zero = splat(0.0f), half = splat(0.5f), one = splat(1.0f);
    std::array<std::int32_t, 3 * kSide> levels;  // R, G, B of each pixel
    for (int k = 0; k < kSide; k += 4) {
        const F4 ok = load(&o[k]);
        const F4 hue = load(&warm[k]) + (hue0 + (ok - half) * spread * splat(0.6f));
        // Adding 0 instead of skipping the step can only turn -0 into +0, which gives
        // the same colour.
        F4 h = fmod_one(hue);
        h = h + select(h < zero, one, zero);
        h = fmod_one(h);
        h = h + select(h < zero, one, zero);
        const F4 S = clamp01((ok * half + half) * sat);
        const F4 V = clamp01((ok * splat(0.75f) + splat(0.25f)) * value);

        // h is now in [0, 1) or NaN, so h6 is in [0, 6) and its floor is already the
        // sector (0 to 5); NaN takes sector 0 as int(NaN) = 0 does.
        const F4 h6 = h * splat(6.0f);
        const I4 sector = to_int(select(h6 >= zero, h6, zero));
        const F4 f = h6 - to_float(sector);
        const F4 p = (one - S) * V;
        const F4 q = (one - S * f) * V;
        const F4 w = (one - S * (one - f)) * V;
        auto is = [&](int n) { return sector == splat_i(n); };
        // Sectors 0..5 give (V,w,p) (q,V,p) (p,V,w) (p,q,V) (w,p,V) (V,p,q).
        const F4 r = select(is(0) | is(5), V, select(is(1), q, select(is(4), w, p)));
        const F4 g = select(is(1) | is(2), V, select(is(0), w, select(is(3), q, p)));
        const F4 b = select(is(3) | is(4), V, select(is(2), w, select(is(5), q, p)));
        const I4 lr = channel_levels(r), lg = channel_levels(g), lb = channel_levels(b);
        for (int n = 0; n < 4; ++n) {
            levels[3 * (k + n)] = lr[n];
            levels[3 * (k + n) + 1] = lg[n];
            levels[3 * (k + n) + 2] = lb[n];
        }
    }
    for (int n = 0; n < 3 * kSide; ++n) out[n] = static_cast<std::uint8_t>(levels[n]);
}

// Steps 8 to 15 for every pixel, from the positional terms of its sample.
void shade_pixels(const Setup& p, const Latent& L, const Scratch& w, PixelBytes& out) {
    std::array<std::uint32_t, kSide> grain_column;  // rotl((k × 0x85EBCA6B) XOR s0, 13)
    for (int k = 0; k < kSide; ++k) grain_column[k] = std::rotl((static_cast<std::uint32_t>(k) * kMixA) ^ p.s0, 13);
    std::array<float, kSide> o, warm;
    for (int i = 0; i < kSide; ++i) {
        tone_row(p, w, i, grain_column, o, warm);
        std::uint8_t* row = &out[static_cast<std::size_t>(i) * kSide * 3];
        colour_row(o, warm, L, row);
    }
}

}  // namespace

std::uint32_t render_seed_for(std::int64_t start_ms) {
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(start_ms)) * 1664525u;
}

float lattice_hash(std::int32_t a, std::int32_t b, std::uint32_t s) {
    return lattice_finish(lattice_column(static_cast<std::uint32_t>(a), s), static_cast<std::uint32_t>(b) * kMixB);
}

float value_noise(float x, float y, std::uint32_t s) {
    const std::int32_t xi = floor_i32(x);
    const std::int32_t yi = floor_i32(y);
    const float sx = smooth_fraction(x, xi);
    const float sy = smooth_fraction(y, yi);
    const auto x0 = static_cast<std::uint32_t>(xi);
    const auto y0 = static_cast<std::uint32_t>(yi);
    const std::uint32_t c0 = lattice_column(x0, s), c1 = lattice_column(x0 + 1u, s);
    const std::uint32_t b0 = y0 * kMixB, b1 = (y0 + 1u) * kMixB;
    const float z00 = lattice_finish(c0, b0);
    const float z10 = lattice_finish(c1, b0);
    const float z01 = lattice_finish(c0, b1);
    const float z11 = lattice_finish(c1, b1);
    const float a0 = (z10 - z00) * sx + z00;
    const float a1 = (z11 - z01) * sx + z01;
    return (a1 - a0) * sy + a0;
}

float grain_hash(std::int32_t k, std::int32_t i, std::uint32_t s) {
    const std::uint32_t h = std::rotl((static_cast<std::uint32_t>(k) * kMixA) ^ s, 13) ^
                            (static_cast<std::uint32_t>(i) * kMixB);
    return unit(avalanche(h));
}

void render_pixel_field(PixelField& field, const Latent& latent, float t) {
    const Setup p = setup_for(latent, t, field.render_seed);
    const Positions pos = positions_for(p);
    Scratch& w = scratch();
    fractal_noise(p, pos, w);
    positional_terms(p, latent, pos, w);
    if (p.detail) detail_terms(p, latent, pos, w);
    pixel_samples(p, pos, w);
    shade_pixels(p, latent, w, field.pixels);
}

}  // namespace kova
