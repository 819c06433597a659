// The pixel-field renderer: the per-render values of the latent, the sample positions
// (unfolded grid or radial fold) and the sample of each pixel, then the per-pixel
// passes with four lanes or, on processors with AVX2, eight.
#include "render/pixel_field.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <vector>

#include "common/numeric.hpp"
#include "render/render_state.hpp"
#include "render/shade_field.hpp"

namespace kova {

namespace renderer {

void shade_field_four_lanes(const Setup& p, const Latent& L, const Positions& pos, Scratch& w, PixelBytes& out) {
    shade_field<lanes::F4>(p, L, pos, w, out);
}

}  // namespace renderer

using namespace renderer;

namespace {

static_assert(sizeof(PixelBytes) == kFieldBytes, "the picture is always 100 x 100 RGB");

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
    // Pad with copies of the last sample so that samples go in whole groups of eight.
    while (layout.u.size() % 8 != 0) {
        layout.u.push_back(layout.u.back());
        layout.v.push_back(layout.v.back());
    }
    layout.count = static_cast<int>(layout.u.size());
    return layout;
}

}  // namespace

// What a PixelField keeps between renders: the working arrays, and the fold layout of
// each mirror setting (fixed geometry, built the first time that setting is drawn).
struct RenderWorkspace {
    Scratch scratch;
    std::array<std::unique_ptr<const FoldLayout>, 4> folds;
};

RenderWorkspaceHandle::RenderWorkspaceHandle() = default;
RenderWorkspaceHandle::RenderWorkspaceHandle(const RenderWorkspaceHandle& other) : lanes(other.lanes) {}
RenderWorkspaceHandle::RenderWorkspaceHandle(RenderWorkspaceHandle&&) noexcept = default;
RenderWorkspaceHandle& RenderWorkspaceHandle::operator=(const RenderWorkspaceHandle& other) {
    lanes = other.lanes;
    return *this;
}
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

// Columns rounded up to whole groups of `width` lanes.
inline int whole_groups(int columns, int width) { return (columns + width - 1) / width * width; }

// Under a mirror only rows 0 to 50 are needed, and columns 0 to 50 (computed in whole
// groups of lanes, so up to column 51 or 55).
void positions_for(const Setup& p, RenderWorkspace& ws, int width, Positions& pos) {
    if (p.radial) {
        pos.grid = false;
        pos.fold = &fold_layout(ws, p.mirror_h, p.mirror_v);
        pos.cols = pos.fold->count;
        pos.rows = 1;
        return;
    }
    pos.grid = true;
    pos.cols = whole_groups(p.mirror_h ? 51 : kSide, width);
    pos.rows = p.mirror_v ? 51 : kSide;
    for (int c = 0; c < pos.cols; ++c) pos.u_col[c] = static_cast<float>(c) * 0.01f;
    for (int r = 0; r < pos.rows; ++r) pos.v_row[r] = static_cast<float>(r) * 0.01f;
}

// The sample slot of every pixel.
void pixel_samples(const Setup& p, const Positions& pos, Scratch& w) {
    if (!pos.grid) {
        std::copy(pos.fold->sample.begin(), pos.fold->sample.end(), w.sample.begin());
        return;
    }
    for (int i = 0; i < kSide; ++i) {
        const int row = mirrored(i, p.mirror_v) * kStride;
        for (int k = 0; k < kSide; ++k)
            w.sample[static_cast<std::size_t>(i) * kSide + k] = static_cast<std::uint16_t>(row + mirrored(k, p.mirror_h));
    }
}

}  // namespace

bool render_lanes_supported(RenderLanes lanes) {
    if (lanes == RenderLanes::four) return true;
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

RenderLanes widest_render_lanes() {
    return render_lanes_supported(RenderLanes::eight) ? RenderLanes::eight : RenderLanes::four;
}

std::uint32_t render_seed_for(std::int64_t start_ms) {
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(start_ms)) * 1664525u;
}

float lattice_hash(std::int32_t a, std::int32_t b, std::uint32_t s) {
    return lattice_finish(lattice_column(static_cast<std::uint32_t>(a), s), static_cast<std::uint32_t>(b) * kMixB);
}

float value_noise(float x, float y, std::uint32_t s) {
    const std::int32_t xi = floor_cell(x);
    const std::int32_t yi = floor_cell(y);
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
    // A lane width the processor lacks (set by hand) falls back to four lanes.
    const bool eight = field.scratch.lanes == RenderLanes::eight && render_lanes_supported(RenderLanes::eight);
    Positions pos;
    positions_for(p, ws, eight ? 8 : 4, pos);
    pixel_samples(p, pos, w);
    if (eight) {
        shade_field_eight_lanes(p, latent, pos, w, field.pixels);
    } else {
        shade_field_four_lanes(p, latent, pos, w, field.pixels);
    }
}

}  // namespace kova
