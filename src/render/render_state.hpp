// The renderer's per-render values, sample positions and working arrays, shared by the
// four-lane and the eight-lane passes. Records only: nothing here computes with floats,
// so both translation units may share them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "latent/latent.hpp"
#include "render/pixel_field.hpp"

namespace kova::renderer {

inline constexpr std::uint32_t kMixA = 0x85EBCA6Bu;
inline constexpr std::uint32_t kMixB = 0xC2B2AE35u;
inline constexpr std::uint32_t kMixC = 0x27D4EB2Fu;
inline constexpr std::uint32_t kGolden = 0x9E3779B9u;
inline constexpr int kSide = kFieldSide;
inline constexpr int kPixels = kSide * kSide;
// Row stride of the sample slots on the unfolded grid: a row of 100 columns rounded up
// to whole groups of eight lanes, so that no group of a row spills into the next.
inline constexpr int kStride = 104;
inline constexpr int kSlots = kStride * kSide;

// The per-render values of the latent.
struct Setup {
    float freq, pf, grain, mx, my, gain, kc, levels, pw, gx, gy, ta, tb;
    std::uint32_t octaves, s0, d1, d2;
    bool mirror_h, mirror_v, radial, lattice, grainy, contrast, posterise, detail;
};

// The distinct positions the radial fold sends the pixels to, for one mirror setting.
struct FoldLayout {
    std::vector<float> u, v;                    // normalised folded position per sample
    std::array<std::uint16_t, kPixels> sample;  // sample index of each pixel, row-major
    int count = 0;                              // samples, padded to whole groups of 8
};

// The positions of one render: either an unfolded grid of columns by rows (sample
// slot row × kStride + column), or the radial fold's samples (slot = sample index).
struct Positions {
    bool grid = true;
    int cols = 0;  // grid: columns computed, whole groups of lanes; fold: padded sample count
    int rows = 0;  // grid: rows computed; fold: 1
    std::array<float, kStride> u_col{}, v_row{};  // grid: u of each column, v of each row
    const FoldLayout* fold = nullptr;

    const float* u() const { return grid ? u_col.data() : fold->u.data(); }
    const float* v() const { return grid ? v_row.data() : fold->v.data(); }
    int v_count() const { return grid ? rows : cols; }  // entries of v
};

// Working arrays of one render, reused between renders.
struct Scratch {
    // Per sample slot.
    std::array<float, kSlots> px, py;  // freq·u + mx, freq·v + my
    std::array<float, kSlots> xs, ys;  // coordinates of one noise layer
    std::array<float, kSlots> nv, nv2, sum;
    std::array<float, kSlots> val, warm, detail;
    std::array<std::int32_t, kSlots> xi, yi;
    std::array<float, kSlots> sx, sy;
    // Sample slot of each pixel, row-major; the last row's final group of eight reads
    // up to 4 entries past the picture.
    std::array<std::uint16_t, kPixels + kStride - kSide> sample;
    // Lattice values over the cells that one noise layer touches.
    // Each row is written in whole groups of lanes, so up to 7 values spill past the end.
    static constexpr std::size_t kMaxCells = 4 * kPixels;
    std::array<std::uint32_t, kMaxCells + 8> column_hash;
    std::array<float, kMaxCells + 8> cells;
};

// Steps 4 to 15 for every pixel, given the positions and the sample slot of each
// pixel (in scratch.sample), with four or with eight lanes. Both give the same bytes.
void shade_field_four_lanes(const Setup& p, const Latent& L, const Positions& pos, Scratch& w, PixelBytes& out);
void shade_field_eight_lanes(const Setup& p, const Latent& L, const Positions& pos, Scratch& w, PixelBytes& out);

}  // namespace kova::renderer
