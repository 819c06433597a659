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
    x = at_most(at_least(x, splat(0.0f)), splat(255.0f));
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

// The unmirrored row (or column) that row (or column) n shows: rows and columns 51 to
// 99 reuse 49 to 1 under a mirror.
inline int mirrored(int n, bool mirror) { return mirror && n >= 51 ? 100 - n : n; }

// The distinct positions the radial fold sends the pixels to, for one mirror setting.
struct FoldLayout {
    std::vector<float> u, v;                    // normalised folded position per sample
    std::array<std::uint16_t, kPixels> sample;  // sample index of each pixel, row-major
    int count = 0;                              // samples, padded to whole groups of 4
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
    // Pad with copies of the last sample so that samples go in whole groups of four.
    while (layout.u.size() % 4 != 0) {
        layout.u.push_back(layout.u.back());
        layout.v.push_back(layout.v.back());
    }
    layout.count = static_cast<int>(layout.u.size());
    return layout;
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
    // Each row is written in whole groups of 4, so up to 3 values spill past the end.
    static constexpr std::size_t kMaxCells = 4 * kPixels;
    std::array<std::uint32_t, kMaxCells + 4> column_hash;
    std::array<float, kMaxCells + 4> cells;
};

}  // namespace

// What a PixelField keeps between renders: the working arrays, and the fold layout of
// each mirror setting (fixed geometry, built the first time that setting is drawn).
struct RenderWorkspace {
    Scratch scratch;
    std::array<std::unique_ptr<const FoldLayout>, 4> folds;
};

RenderWorkspaceHandle::RenderWorkspaceHandle() = default;
RenderWorkspaceHandle::RenderWorkspaceHandle(const RenderWorkspaceHandle&) {}
RenderWorkspaceHandle::RenderWorkspaceHandle(RenderWorkspaceHandle&&) noexcept = default;
RenderWorkspaceHandle& RenderWorkspaceHandle::operator=(const RenderWorkspaceHandle&) { return *this; }
RenderWorkspaceHandle& RenderWorkspaceHandle::operator=(RenderWorkspaceHandle&&) noexcept = default;
RenderWorkspaceHandle::~RenderWorkspaceHandle() = default;

namespace {

RenderWorkspace& workspace_of(PixelField& field) {
    if (!field.scratch.workspace) field.scratch.workspace = std::make_unique<RenderWorkspace>();
    return *field.scratch.workspace;
}

const FoldLayout& fold_layout(RenderWorkspace& ws, bool mirror_h, bool mirror_v) {
    auto& slot = ws.folds[(mirror_h ? 2 : 0) + (mirror_v ? 1 : 0)];
    if (!slot) slot = std::make_unique<const FoldLayout>(build_fold_layout(mirror_h, mirror_v));
    return *slot;
}

// int(floor(x)) per lane, as floor_i32.
inline lanes::I4 floor_i32(lanes::F4 x) {
    using namespace lanes;
    const F4 low = splat(-2147483648.0f), high = splat(2147483648.0f);
    const I4 in_range = (x >= low) & (x < high);
    const F4 safe = select(in_range, x, splat(0.0f));
    I4 t = to_int(safe);
    t = t + (to_float(t) > safe);  // a true lane is -1
    I4 r = select(in_range, t, splat_i(0));
    r = select(x >= high, splat_i(std::numeric_limits<std::int32_t>::max()), r);
    return select(x < low, splat_i(std::numeric_limits<std::int32_t>::min()), r);
}

// smoothstep of the fraction of x above its cell index.
inline float smooth_fraction(float x, std::int32_t cell) {
    const float f = x - static_cast<float>(cell);
    return (3.0f - 2.0f * f) * (f * f);
}
inline lanes::F4 smooth_fraction(lanes::F4 x, lanes::I4 cell) {
    using namespace lanes;
    const F4 f = x - to_float(cell);
    return (splat(3.0f) - splat(2.0f) * f) * (f * f);
}

// lattice_hash per lane from column halves and row products.
inline lanes::F4 lattice_finish(lanes::U4 column, lanes::U4 row_product) {
    using namespace lanes;
    U4 h = rotl(column ^ row_product, 17) * kMixC;
    h ^= h >> 16;
    h *= kMixA;
    h ^= h >> 13;
    return to_float(h) * splat(0x1p-32f);
}

// (b − a)·t + a per lane.
inline lanes::F4 lerp(lanes::F4 a, lanes::F4 b, lanes::F4 t) { return (b - a) * t + a; }

// Lattice values at row product b for n column halves (n a multiple of 4).
void finish_cells(const std::uint32_t* columns, int n, std::uint32_t row_product, float* out) {
    using namespace lanes;
    const U4 b = splat_u(row_product);
    for (int j = 0; j < n; j += 4) store(out + j, lattice_finish(load(columns + j), b));
}

// Value noise at grid points (xs[c], ys[r]) for c < nx, r < ny (nx a multiple of 4),
// written to out[r × 100 + c]. The four corner hashes of a point share their column
// half with its column and their row half with its row; rows in the same cell row
// share the two interpolated cell edges, and a row one cell further on reuses the
// upper edge as its lower one.
void grid_noise(const float* xs, int nx, const float* ys, int ny, std::uint32_t s, float* out) {
    using namespace lanes;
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
    constexpr int kMaxCells = 2 * kSide;
    std::array<std::uint32_t, kMaxCells> column_hash{};
    std::array<int, kSide> cell_of;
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
    const int ncells4 = (ncells + 3) / 4 * 4;  // the extra cells are never read
    std::array<float, kMaxCells> lower_row, upper_row;  // lattice values at rows yi, yi + 1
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
                finish_cells(column_hash.data(), ncells4, cell * kMixB, lower);
            }
            finish_cells(column_hash.data(), ncells4, (cell + 1u) * kMixB, upper);
            for (int c = 0; c < nx; ++c) {
                const int j = cell_of[c];
                a0[c] = (lower[j + 1] - lower[j]) * sx[c] + lower[j];
                a1[c] = (upper[j + 1] - upper[j]) * sx[c] + upper[j];
            }
            have_row = true;
            row_cell = cell;
        }
        float* dst = out + static_cast<std::size_t>(r) * kSide;
        const F4 syv = splat(sy);
        for (int c = 0; c < nx; c += 4) store(dst + c, lerp(load(&a0[c]), load(&a1[c]), syv));
    }
}

// Value noise at n arbitrary points (xs[j], ys[j]), n a multiple of 4, written to
// out[j]. When the points cover few cells, the lattice values of those cells are
// computed once and looked up.
void point_noise(const float* xs, const float* ys, int n, std::uint32_t s, float* out, Scratch& w) {
    using namespace lanes;
    I4 xlo = splat_i(std::numeric_limits<std::int32_t>::max()), xhi = splat_i(std::numeric_limits<std::int32_t>::min());
    I4 ylo = xlo, yhi = xhi;
    for (int j = 0; j < n; j += 4) {
        const F4 x = load(xs + j), y = load(ys + j);
        const I4 xi = floor_i32(x), yi = floor_i32(y);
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
    for (int l = 1; l < 4; ++l) {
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
        const int width4 = (width + 3) / 4 * 4;
        for (int cx = 0; cx < width4; ++cx)
            w.column_hash[cx] = lattice_column(static_cast<std::uint32_t>(x_lo) + static_cast<std::uint32_t>(cx), s);
        for (int cy = 0; cy < static_cast<int>(ncy); ++cy) {
            const std::uint32_t b = (static_cast<std::uint32_t>(y_lo) + static_cast<std::uint32_t>(cy)) * kMixB;
            // Rows are width apart; the lanes past width are overwritten by the next row.
            finish_cells(w.column_hash.data(), width4, b, &w.cells[static_cast<std::size_t>(cy) * width]);
        }
        const auto x0 = static_cast<std::int32_t>(x_lo), y0 = static_cast<std::int32_t>(y_lo);
        for (int j = 0; j < n; j += 4) {
            const I4 at = (load_i(&w.yi[j]) - splat_i(y0)) * splat_i(width) + (load_i(&w.xi[j]) - splat_i(x0));
            // Built from registers: writing single lanes through memory would stall
            // the vector loads that follow.
            const float* c0 = &w.cells[static_cast<std::size_t>(at[0])];
            const float* c1 = &w.cells[static_cast<std::size_t>(at[1])];
            const float* c2 = &w.cells[static_cast<std::size_t>(at[2])];
            const float* c3 = &w.cells[static_cast<std::size_t>(at[3])];
            const F4 z00 = {c0[0], c1[0], c2[0], c3[0]};
            const F4 z10 = {c0[1], c1[1], c2[1], c3[1]};
            const F4 z01 = {c0[width], c1[width], c2[width], c3[width]};
            const F4 z11 = {c0[width + 1], c1[width + 1], c2[width + 1], c3[width + 1]};
            const F4 sxv = load(&w.sx[j]);
            store(out + j, lerp(lerp(z00, z10, sxv), lerp(z01, z11, sxv), load(&w.sy[j])));
        }
        return;
    }
    const U4 seed = splat_u(s);
    for (int j = 0; j < n; j += 4) {
        const U4 x0 = to_unsigned(load_i(&w.xi[j])), y0 = to_unsigned(load_i(&w.yi[j]));
        const U4 c0 = rotl(seed ^ (x0 * kMixA), 13), c1 = rotl(seed ^ ((x0 + 1u) * kMixA), 13);
        const U4 b0 = y0 * kMixB, b1 = (y0 + 1u) * kMixB;
        const F4 sxv = load(&w.sx[j]);
        const F4 a0 = lerp(lattice_finish(c0, b0), lattice_finish(c1, b0), sxv);
        const F4 a1 = lerp(lattice_finish(c0, b1), lattice_finish(c1, b1), sxv);
        store(out + j, lerp(a0, a1, load(&w.sy[j])));
    }
}

// The positions of one render: either an unfolded grid of columns by rows (sample
// slot row × 100 + column), or the radial fold's samples (slot = sample index).
struct Positions {
    bool grid = true;
    int cols = 0;  // grid: columns computed, a multiple of 4; fold: padded sample count
    int rows = 0;  // grid: rows computed; fold: 1
    std::array<float, kSide> u_col{}, v_row{};  // grid: u of each column, v of each row
    const FoldLayout* fold = nullptr;

    const float* u() const { return grid ? u_col.data() : fold->u.data(); }
    const float* v() const { return grid ? v_row.data() : fold->v.data(); }
    int v_count() const { return grid ? rows : cols; }  // entries of v
};

// Under a mirror only rows 0 to 50 are needed, and columns 0 to 50 (computed in whole
// groups of four, so up to column 51).
void positions_for(const Setup& p, RenderWorkspace& ws, Positions& pos) {
    if (p.radial) {
        pos.grid = false;
        pos.fold = &fold_layout(ws, p.mirror_h, p.mirror_v);
        pos.cols = pos.fold->count;
        pos.rows = 1;
        return;
    }
    pos.grid = true;
    pos.cols = p.mirror_h ? 52 : kSide;
    pos.rows = p.mirror_v ? 51 : kSide;
    for (int c = 0; c < pos.cols; ++c) pos.u_col[c] = static_cast<float>(c) * 0.01f;
    for (int r = 0; r < pos.rows; ++r) pos.v_row[r] = static_cast<float>(r) * 0.01f;
}

// Calls f(j) for the first slot j of every group of four sample slots.
template <typename F>
void for_each_group(const Positions& pos, F&& f) {
    for (int r = 0; r < pos.rows; ++r)
        for (int c = 0; c < pos.cols; c += 4) f(r * kSide + c);
}

// One noise layer over all samples at coordinates (x × scale, y × scale), where x
// holds the entries of u() and y those of v() in base coordinates.
void noise_layer(const Positions& pos, const float* x, const float* y, float scale, std::uint32_t s, float* out,
                 Scratch& w) {
    using namespace lanes;
    const F4 k = splat(scale);
    if (pos.grid) {
        std::array<float, kSide> cx, cy;
        for (int c = 0; c < pos.cols; c += 4) store(&cx[c], load(x + c) * k);
        for (int r = 0; r < pos.rows; ++r) cy[r] = y[r] * scale;
        grid_noise(cx.data(), pos.cols, cy.data(), pos.rows, s, out);
        return;
    }
    for (int j = 0; j < pos.cols; j += 4) {
        store(&w.xs[j], load(x + j) * k);
        store(&w.ys[j], load(y + j) * k);
    }
    point_noise(w.xs.data(), w.ys.data(), pos.cols, s, out, w);
}

// Fractal noise (N / A over the octaves) of every sample, into w.sum.
void fractal_noise(const Setup& p, const Positions& pos, Scratch& w) {
    using namespace lanes;
    const float* u = pos.u();
    const float* v = pos.v();
    for (int j = 0; j < pos.cols; ++j) w.px[j] = p.freq * u[j] + p.mx;
    for (int j = 0; j < pos.v_count(); ++j) w.py[j] = p.freq * v[j] + p.my;

    float amplitude = 1.0f;
    float g = 1.0f;
    std::uint32_t s = p.s0;
    float A = 0.0f;
    for_each_group(pos, [&](int j) { store(&w.sum[j], splat(0.0f)); });
    for (std::uint32_t o = 0; o < p.octaves; ++o) {
        noise_layer(pos, w.px.data(), w.py.data(), g, s, w.nv.data(), w);
        const F4 amp = splat(amplitude);
        for_each_group(pos, [&](int j) { store(&w.sum[j], load(&w.sum[j]) + load(&w.nv[j]) * amp); });
        A = A + amplitude;
        amplitude = amplitude * p.gain;
        g = g * 2.0f;
        s = s + kGolden;
    }
    if (A > 0.0f) {
        const F4 total = splat(A);
        for_each_group(pos, [&](int j) { store(&w.sum[j], load(&w.sum[j]) / total); });
    } else {
        for_each_group(pos, [&](int j) { store(&w.sum[j], splat(0.0f)); });
    }
}

// The positional terms of every sample: the blended field value before grain
// (w.val) and the warmth term of the hue (w.warm).
void positional_terms(const Setup& p, const Latent& L, const Positions& pos, Scratch& w) {
    using namespace lanes;
    constexpr float kTwoPi = 6.2831855f;
    const float* u = pos.u();
    const float* v = pos.v();
    // The u and v halves of the lattice and gradient terms.
    float* wave_u = w.xs.data();   // sin(pf·(u − 0.5)·2π + ta) × 0.5
    float* wave_v = w.ys.data();   // cos(pf·(v − 0.5)·2π + tb)
    float* slope_u = w.px.data();  // (u − 0.5)·gx
    float* slope_v = w.py.data();  // (v − 0.5)·gy
    for (int c = 0; c < pos.cols; ++c) {
        wave_u[c] = p.lattice ? std::sin(p.pf * (u[c] - 0.5f) * kTwoPi + p.ta) * 0.5f : 0.0f;
        slope_u[c] = (u[c] - 0.5f) * p.gx;
    }
    for (int r = 0; r < pos.v_count(); ++r) {
        wave_v[r] = p.lattice ? std::cos(p.pf * (v[r] - 0.5f) * kTwoPi + p.tb) : 0.0f;
        slope_v[r] = (v[r] - 0.5f) * p.gy;
    }
    const F4 locality = splat(L[21]), periodicity = splat(L[16]), warmth = splat(L[4]);
    const F4 half = splat(0.5f), quarter = splat(0.25f);
    for (int r = 0; r < pos.rows; ++r) {
        for (int c = 0; c < pos.cols; c += 4) {
            const int j = r * kSide + c;
            // The v half comes from the row on the grid and from the sample itself in the fold.
            const F4 wv = pos.grid ? splat(wave_v[r]) : load(wave_v + c);
            const F4 sv = pos.grid ? splat(slope_v[r]) : load(slope_v + c);
            const F4 base = load(&w.sum[j]);
            const F4 per = p.lattice ? wv * load(wave_u + c) + half : half;
            const F4 grad = (sv + load(slope_u + c)) * half + half;
            const F4 mixed = (grad - base) * locality + base;
            store(&w.val[j], (per - mixed) * periodicity + mixed);
            store(&w.warm[j], (base - half) * warmth * quarter);
        }
    }
}

// Detail-noise offset ((finer·0.5 + fine) / 1.5 − 0.5)·0.2·L[22] of every sample.
void detail_terms(const Setup& p, const Latent& L, const Positions& pos, Scratch& w) {
    using namespace lanes;
    const float* u = pos.u();
    const float* v = pos.v();
    for (int c = 0; c < pos.cols; ++c) w.px[c] = 2.0f * u[c];
    for (int r = 0; r < pos.v_count(); ++r) w.py[r] = 2.0f * v[r];
    noise_layer(pos, w.px.data(), w.py.data(), 1.0f, p.d1, w.nv.data(), w);   // fine
    noise_layer(pos, w.px.data(), w.py.data(), 2.0f, p.d2, w.nv2.data(), w);  // finer
    const F4 amount = splat(L[22]), half = splat(0.5f);
    for_each_group(pos, [&](int j) {
        const F4 fine = load(&w.nv[j]), finer = load(&w.nv2[j]);
        store(&w.detail[j], ((finer * half + fine) / splat(1.5f) - half) * splat(0.2f) * amount);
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
    const U4 grain_row = splat_u(static_cast<std::uint32_t>(i) * kMixB);
    const float neg_kc = -p.kc;
    // Lanes are built from registers throughout: writing single lanes through memory
    // would stall the vector loads that follow.
    for (int k = 0; k < kSide; k += 4) {
        const std::size_t j0 = samples[k], j1 = samples[k + 1], j2 = samples[k + 2], j3 = samples[k + 3];
        store(&warm[k], F4{w.warm[j0], w.warm[j1], w.warm[j2], w.warm[j3]});
        F4 v = {w.val[j0], w.val[j1], w.val[j2], w.val[j3]};
        if (p.grainy) {
            U4 h = load(&grain_column[k]) ^ grain_row;
            h ^= h >> 16;
            h *= kMixA;
            h ^= h >> 13;
            const F4 g = to_float(h) * splat(0x1p-32f);
            v = clamp01((g - splat(0.5f)) * splat(p.grain) + v);
        }
        v = clamp01(v);
        if (p.contrast) {
            const F4 a = (v - splat(0.5f)) * splat(neg_kc);
            const F4 e = {std::exp(a[0]), std::exp(a[1]), std::exp(a[2]), std::exp(a[3])};
            v = splat(1.0f) / (splat(1.0f) + e);
        }
        if (p.posterise) {
            const F4 levels = splat(p.levels);
            v = v + (round_exact(levels * v) / levels - v) * splat(p.pw);
        }
        if (p.detail) v = clamp01(F4{w.detail[j0], w.detail[j1], w.detail[j2], w.detail[j3]} + v);
        store(&o[k], v);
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
        h = h + from_bits((h < zero) & bits(one));
        h = fmod_one(h);
        h = h + from_bits((h < zero) & bits(one));
        const F4 S = clamp01((ok * half + half) * sat);
        const F4 V = clamp01((ok * splat(0.75f) + splat(0.25f)) * value);

        // h is now in [0, 1) or NaN, so h6 is in [0, 6) and its floor is already the
        // sector (0 to 5); NaN takes sector 0 as int(NaN) = 0 does.
        const F4 h6 = h * splat(6.0f);
        const I4 sector = to_int(at_least(h6, zero));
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
    RenderWorkspace& ws = workspace_of(field);
    Scratch& w = ws.scratch;
    Positions pos;
    positions_for(p, ws, pos);
    fractal_noise(p, pos, w);
    positional_terms(p, latent, pos, w);
    if (p.detail) detail_terms(p, latent, pos, w);
    pixel_samples(p, pos, w);
    shade_pixels(p, latent, w, field.pixels);
}

}  // namespace kova
