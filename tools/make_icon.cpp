// kova_make_icon <output.cpp>
//
// Draws the window icon and writes it as a C++ source file defining
//   kova::embedded_icon[] (256 × 256 RGBA8, rows top to bottom, then one zero byte) and
//   kova::embedded_icon_size (262,144).
// The icon is a rounded dark tile holding one of the program's own pictures, enlarged
// with sharp pixel blocks as the window shows it, and a bold white "K" over it.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "generated_source.hpp"
#include "latent/latent.hpp"
#include "render/pixel_field.hpp"

namespace {

constexpr int kSide = 256;

struct Rgba {
    float r, g, b, a;  // straight alpha, each in [0, 1]
};

// Source-over of `top` with extra coverage `cover` onto `dst`.
void blend(Rgba& dst, Rgba top, float cover) {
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
float rounded_square_distance(float x, float y, float lo, float hi, float r) {
    float c = (lo + hi) / 2, half = (hi - lo) / 2 - r;
    float qx = std::fabs(x - c) - half, qy = std::fabs(y - c) - half;
    float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
    return outside + std::min(std::max(qx, qy), 0.0f) - r;
}

// Distance from (x, y) to the segment (ax, ay)–(bx, by).
float segment_distance(float x, float y, float ax, float ay, float bx, float by) {
    float dx = bx - ax, dy = by - ay;
    float t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
    return std::hypot(x - (ax + t * dx), y - (ay + t * dy));
}

// Distance to the centre lines of the "K" mark.
float mark_distance(float x, float y) {
    float stem = segment_distance(x, y, 96, 72, 96, 184);
    float upper = segment_distance(x, y, 104, 134, 162, 72);
    float lower = segment_distance(x, y, 118, 120, 164, 184);
    return std::min({stem, upper, lower});
}

// Coverage of a shape whose signed distance is d, with a one-pixel soft edge.
float coverage(float d) { return std::clamp(0.5f - d, 0.0f, 1.0f); }

kova::Latent icon_latent() {
    // A warm violet and amber picture with strong mirror symmetry and little grain.
    return kova::Latent{
        0.92f, 0.73f, 0.67f, 0.96f, 0.98f,  // palette: hue, saturation, value, spread, warmth
        0.79f, 0.94f, 0.58f, 0.91f, 0.38f,  // contrast, symmetries, spatial frequency
        0.29f, 0.41f, 0.45f, 0.35f, 0.15f,  // edges, clusters, noise, drift, motion x
        0.51f, 0.76f, 0.77f, 0.67f, 0.74f,  // motion y, periodicity, coherence, fractal, gradient x
        0.48f, 0.07f, 0.15f, 0.11f,         // gradient y, locality, perturbation, novelty seed
    };
}

std::vector<unsigned char> draw_icon() {
    kova::PixelField field;
    field.render_seed = 0x4B4F5641u;  // "KOVA"
    kova::render_pixel_field(field, icon_latent(), 0.0f);

    const Rgba mat{18 / 255.0f, 20 / 255.0f, 22 / 255.0f, 1};
    const Rgba rim{130 / 255.0f, 138 / 255.0f, 146 / 255.0f, 1};
    const Rgba shadow{0, 0, 0, 0.55f};
    const Rgba white{1, 1, 1, 1};
    const float tile_lo = 8, tile_hi = 248, tile_r = 48;
    const float pic_lo = 24, pic_hi = 232, pic_r = 30;

    std::vector<unsigned char> out(static_cast<std::size_t>(kSide) * kSide * 4);
    for (int row = 0; row < kSide; ++row) {
        for (int col = 0; col < kSide; ++col) {
            float x = col + 0.5f, y = row + 0.5f;
            Rgba px{0, 0, 0, 0};
            blend(px, mat, coverage(rounded_square_distance(x, y, tile_lo, tile_hi, tile_r)));

            float pic_d = rounded_square_distance(x, y, pic_lo, pic_hi, pic_r);
            int fi = std::clamp(static_cast<int>((y - pic_lo) / (pic_hi - pic_lo) * kova::kFieldSide), 0, kova::kFieldSide - 1);
            int fk = std::clamp(static_cast<int>((x - pic_lo) / (pic_hi - pic_lo) * kova::kFieldSide), 0, kova::kFieldSide - 1);
            const std::uint8_t* p = &field.pixels[(static_cast<std::size_t>(fi) * kova::kFieldSide + fk) * 3];
            blend(px, Rgba{p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, 1}, coverage(pic_d));
            blend(px, rim, coverage(std::fabs(pic_d) - 1.0f));

            float mark_d = mark_distance(x, y);
            blend(px, shadow, coverage(mark_d - 22.0f) * coverage(pic_d));
            blend(px, white, coverage(mark_d - 14.0f));

            unsigned char* o = &out[(static_cast<std::size_t>(row) * kSide + col) * 4];
            o[0] = static_cast<unsigned char>(std::lround(px.r * 255));
            o[1] = static_cast<unsigned char>(std::lround(px.g * 255));
            o[2] = static_cast<unsigned char>(std::lround(px.b * 255));
            o[3] = static_cast<unsigned char>(std::lround(px.a * 255));
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kova_make_icon <output.cpp>\n");
        return 2;
    }
    const kova::tools::QualifiedName name{{"kova"}, "embedded_icon"};
    return kova::tools::write_generated_file("kova_make_icon", argv[1],
                                             kova::tools::byte_array_source("kova_make_icon", name, draw_icon()));
}
