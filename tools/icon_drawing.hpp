// The program's icon, drawn at any size: a rounded dark tile holding one of the
// program's own pictures, enlarged with sharp pixel blocks as the window shows it, and
// a bold white "K" over it. The shapes are laid out on a 256-unit square; at 256 pixels
// one unit is one pixel, which is the window icon compiled into the program.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "latent/latent.hpp"
#include "render/pixel_field.hpp"

namespace kova::tools {

inline constexpr int kIconDesignSide = 256;

struct Rgba {
    float r, g, b, a;  // straight alpha, each in [0, 1]
};

// Source-over of `top` with extra coverage `cover` onto `dst`.
inline void blend(Rgba& dst, Rgba top, float cover) {
    float a = top.a * std::clamp(cover, 0.0f, 1.0f);
    float out_a = a + dst.a * (1 - a);
    if (out_a <= 0) {
        dst = {0, 0, 0, 0};
        return;
    }
    dst.r = (top.r * a + dst.r * dst.a * (1 - a)) / out_a;
    dst.g = (top.g * a + dst.g * dst.a * (1 - a)) / out_a;
    dst.b = (top.b * a + dst.b * dst.a * (1 - a)) / out_a;
    dst.a = out_a;
}

// Signed distance from (x, y) to a rounded square [lo, hi]² with corner radius r.
inline float rounded_square_distance(float x, float y, float lo, float hi, float r) {
    float c = (lo + hi) / 2, half = (hi - lo) / 2 - r;
    float qx = std::fabs(x - c) - half, qy = std::fabs(y - c) - half;
    float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
    return outside + std::min(std::max(qx, qy), 0.0f) - r;
}

// Distance from (x, y) to the segment (ax, ay)–(bx, by).
inline float segment_distance(float x, float y, float ax, float ay, float bx, float by) {
    float dx = bx - ax, dy = by - ay;
    float t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
    return std::hypot(x - (ax + t * dx), y - (ay + t * dy));
}

// Distance to the centre lines of the "K" mark.
inline float mark_distance(float x, float y) {
    float stem = segment_distance(x, y, 96, 72, 96, 184);
    float upper = segment_distance(x, y, 104, 134, 162, 72);
    float lower = segment_distance(x, y, 118, 120, 164, 184);
    return std::min({stem, upper, lower});
}

// Coverage of a shape whose signed distance is d pixels, with a one-pixel soft edge.
inline float coverage(float d) { return std::clamp(0.5f - d, 0.0f, 1.0f); }

inline Latent icon_latent() {
    // A warm violet and amber picture with strong mirror symmetry and little grain.
    return Latent{
        0.92f, 0.73f, 0.67f, 0.96f, 0.98f,  // palette: hue, saturation, value, spread, warmth
        0.79f, 0.94f, 0.58f, 0.91f, 0.38f,  // contrast, symmetries, spatial frequency
        0.29f, 0.41f, 0.45f, 0.35f, 0.15f,  // edges, clusters, noise, drift, motion x
        0.51f, 0.76f, 0.77f, 0.67f, 0.74f,  // motion y, periodicity, coherence, fractal, gradient x
        0.48f, 0.07f, 0.15f, 0.11f,         // gradient y, locality, perturbation, novelty seed
    };
}

// The icon's pixels at side × side, rows top to bottom, drawn over `field`.
inline std::vector<Rgba> draw_icon_pixels(const PixelField& field, int side) {
    const Rgba mat{18 / 255.0f, 20 / 255.0f, 22 / 255.0f, 1};
    const Rgba rim{130 / 255.0f, 138 / 255.0f, 146 / 255.0f, 1};
    const Rgba shadow{0, 0, 0, 0.55f};
    const Rgba white{1, 1, 1, 1};
    const float tile_lo = 8, tile_hi = 248, tile_r = 48;
    const float pic_lo = 24, pic_hi = 232, pic_r = 30;
    const float scale = static_cast<float>(side) / kIconDesignSide;

    std::vector<Rgba> out(static_cast<std::size_t>(side) * side);
    for (int row = 0; row < side; ++row) {
        for (int col = 0; col < side; ++col) {
            float x = (col + 0.5f) / scale, y = (row + 0.5f) / scale;
            Rgba px{0, 0, 0, 0};
            blend(px, mat, coverage(rounded_square_distance(x, y, tile_lo, tile_hi, tile_r) * scale));

            float pic_d = rounded_square_distance(x, y, pic_lo, pic_hi, pic_r);
            int fi = std::clamp(static_cast<int>((y - pic_lo) / (pic_hi - pic_lo) * kFieldSide), 0, kFieldSide - 1);
            int fk = std::clamp(static_cast<int>((x - pic_lo) / (pic_hi - pic_lo) * kFieldSide), 0, kFieldSide - 1);
            const std::uint8_t* p = &field.pixels[(static_cast<std::size_t>(fi) * kFieldSide + fk) * 3];
            blend(px, Rgba{p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, 1}, coverage(pic_d * scale));
            blend(px, rim, coverage((std::fabs(pic_d) - 1.0f) * scale));

            float mark_d = mark_distance(x, y);
            blend(px, shadow, coverage((mark_d - 22.0f) * scale) * coverage(pic_d * scale));
            blend(px, white, coverage((mark_d - 14.0f) * scale));
            out[static_cast<std::size_t>(row) * side + col] = px;
        }
    }
    return out;
}

// Averages each factor × factor block of a (side · factor)² image, weighting colour by
// alpha so that transparent pixels lend no colour to the edges.
inline std::vector<Rgba> average_blocks(const std::vector<Rgba>& fine, int side, int factor) {
    const int fine_side = side * factor;
    std::vector<Rgba> out(static_cast<std::size_t>(side) * side);
    for (int row = 0; row < side; ++row) {
        for (int col = 0; col < side; ++col) {
            Rgba sum{0, 0, 0, 0};
            for (int i = 0; i < factor; ++i) {
                for (int k = 0; k < factor; ++k) {
                    const Rgba& p = fine[static_cast<std::size_t>(row * factor + i) * fine_side + col * factor + k];
                    sum = {sum.r + p.r * p.a, sum.g + p.g * p.a, sum.b + p.b * p.a, sum.a + p.a};
                }
            }
            Rgba& o = out[static_cast<std::size_t>(row) * side + col];
            o = sum.a > 0 ? Rgba{sum.r / sum.a, sum.g / sum.a, sum.b / sum.a, sum.a / (factor * factor)} : Rgba{0, 0, 0, 0};
        }
    }
    return out;
}

// The icon as side × side RGBA8, rows top to bottom. Sides below the design side are
// drawn at a whole multiple of it and averaged down, so that the picture's blocks blend
// rather than drop out.
inline std::vector<unsigned char> draw_icon(int side) {
    PixelField field;
    field.render_seed = 0x4B4F5641u;  // "KOVA"
    render_pixel_field(field, icon_latent(), 0.0f);

    const int factor = side < kIconDesignSide ? (kIconDesignSide + side - 1) / side : 1;
    std::vector<Rgba> pixels = draw_icon_pixels(field, side * factor);
    if (factor > 1) pixels = average_blocks(pixels, side, factor);

    std::vector<unsigned char> out(pixels.size() * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        out[i * 4 + 0] = static_cast<unsigned char>(std::lround(pixels[i].r * 255));
        out[i * 4 + 1] = static_cast<unsigned char>(std::lround(pixels[i].g * 255));
        out[i * 4 + 2] = static_cast<unsigned char>(std::lround(pixels[i].b * 255));
        out[i * 4 + 3] = static_cast<unsigned char>(std::lround(pixels[i].a * 255));
    }
    return out;
}

}  // namespace kova::tools
