// Writes the pictures and features of a fixed set of frames to a file, so that two
// builds (for example Linux and Windows, whose math libraries differ) can be compared
// byte for byte: the 48 cold-pool latents and 152 uniform latents of a fixed start
// time, each rendered at t = 0, 0.7 and 2.1 s. Per frame: 30,000 pixel bytes, then
// the 12 features as little-endian IEEE single-precision bits.
//
//   kova_picture_figures OUTPUT
#include <cstdio>
#include <cstring>
#include <vector>

#include "features/features.hpp"
#include "latent/latent.hpp"
#include "render/pixel_field.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    constexpr std::int64_t kStart = 1700000000000;
    constexpr int kUniformLatents = 152;
    constexpr float kTimes[] = {0.0f, 0.7f, 2.1f};

    kova::Rng rng = kova::Rng::from_start_time(kStart);
    const kova::ColdPool pool = kova::build_cold_pool(rng);
    std::vector<kova::Latent> latents(pool.begin(), pool.end());
    for (int i = 0; i < kUniformLatents; ++i) latents.push_back(kova::uniform_latent(rng));

    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) return 1;
    kova::PixelField field;
    field.render_seed = kova::render_seed_for(kStart);
    for (const kova::Latent& latent : latents) {
        for (float t : kTimes) {
            kova::render_pixel_field(field, latent, t);
            const kova::FrameFeatures features = kova::measure_features(field.pixels);
            std::fwrite(field.pixels.data(), 1, field.pixels.size(), out);
            for (float f : features) {
                std::uint32_t bits = 0;
                std::memcpy(&bits, &f, sizeof bits);
                const unsigned char le[4] = {static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8),
                                             static_cast<unsigned char>(bits >> 16), static_cast<unsigned char>(bits >> 24)};
                std::fwrite(le, 1, sizeof le, out);
            }
        }
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
