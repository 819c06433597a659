// What the latent dimensions do to the rendered picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "latent/latent.hpp"
#include "render/pixel_field.hpp"

namespace kova {
namespace {

// Renders whole pictures and checks how single latent dimensions show up in the bytes. Most tests
// take a few latents from sampled_latents, force the dimensions they care about, render them with
// render() and compare pictures or mirrored pixels. Thresholds are tested at the exact limit and
// above it, since the optional stages start only beyond it. The tone curves use gradient_probe
// instead, a picture simple enough for its bytes to be worked out by hand. The default seed is
// this constant, so a test passes another one only to study the seed itself.
constexpr std::uint32_t kRenderSeed = 504776704;

// The enum is unscoped so that its names convert to array indices without a cast. Dimension 13 has
// no name here; the last test addresses it by number.
enum Dim : std::size_t {
    kPaletteSat = 1, kPaletteVal = 2, kContrast = 5, kSymH = 6, kSymV = 7, kSymRadial = 8,
    kEdgeDensity = 10, kNoiseLevel = 12, kMotionDx = 14, kMotionDy = 15, kPeriodicity = 16,
    kFractalBias = 18, kGradBiasX = 19, kGradBiasY = 20, kLocalityBias = 21, kPerturbation = 22,
    kNoveltySeed = 23,
};

PixelField render(const Latent& l, float t = 0.0f, std::uint32_t render_seed = kRenderSeed) {
    // A fresh field for each call means that no picture can depend on an earlier one; the test of
    // reused contents makes its own field for that reason.
    PixelField field;
    field.render_seed = render_seed;
    render_pixel_field(field, l, t);
    return field;
}

std::uint8_t channel(const PixelField& f, int row, int column, int c) {
    // Three bytes per pixel and 300 per row: row 2, column 5, channel 1 is byte 616.
    return f.pixels[(static_cast<std::size_t>(row) * 100 + column) * 3 + c];
}

// Latents sampled uniformly, with some dimensions then forced.
std::vector<Latent> sampled_latents(int count, std::uint64_t seed) {
    // A fixed seed yields the same latents on each run, so a failure can be repeated.
    Rng rng = Rng::from_seed(seed);
    std::vector<Latent> out;
    for (int n = 0; n < count; ++n) out.push_back(uniform_latent(rng));
    return out;
}

// A grey picture whose value encodes the field: saturation 0, value 1, no noise in
// the blend (locality 1) and a gradient along the columns only, so that before the
// contrast curve the field at column k is (k/100 − 0.5) × 0.5 + 0.5 in every row, and
// each byte is round((o × 0.75 + 0.25) × 255).
Latent gradient_probe() {
    // The zeros left by this initialisation switch off the mirrors, the fold, the lattice, grain,
    // posterisation and detail noise. Contrast and the vertical gradient are neutral at 0.5 rather
    // than 0, so they have to be set.
    Latent l{};
    l[kPaletteVal] = 1.0f;
    l[kPaletteSat] = 0.0f;
    l[kContrast] = 0.5f;
    l[kGradBiasX] = 1.0f;
    l[kGradBiasY] = 0.5f;
    l[kLocalityBias] = 1.0f;
    return l;
}

TEST(Render, ZeroPaletteValueIsAllBlack) {
    for (Latent l : sampled_latents(8, 1)) {
        // Value scales all three colour channels, so nothing else in the latent can matter once it
        // is 0.
        l[kPaletteVal] = 0.0f;
        const PixelField f = render(l, 1.5f);
        for (std::uint8_t byte : f.pixels) ASSERT_EQ(byte, 0);
    }
}

TEST(Render, ZeroSaturationIsGrey) {
    for (Latent l : sampled_latents(8, 2)) {
        // Without saturation the red, green and blue formulas all reduce to the value.
        l[kPaletteSat] = 0.0f;
        const PixelField f = render(l, 0.7f);
        bool any_not_black = false;
        for (std::size_t at = 0; at < kFieldBytes; at += 3) {
            ASSERT_EQ(f.pixels[at], f.pixels[at + 1]);
            ASSERT_EQ(f.pixels[at], f.pixels[at + 2]);
            any_not_black |= f.pixels[at] != 0;
        }
        // An all-black picture would pass the equality checks without proving anything.
        EXPECT_TRUE(any_not_black);
    }
}

TEST(Render, RepeatableAndIndependentOfPreviousContents) {
    for (const Latent& l : sampled_latents(4, 3)) {
        PixelField a;
        a.render_seed = kRenderSeed;
        // Old bytes that the renderer failed to overwrite would remain as 0xAB and break the
        // comparison with the fresh field.
        a.pixels.fill(0xAB);
        render_pixel_field(a, l, 2.25f);
        const PixelField b = render(l, 2.25f);
        EXPECT_EQ(a.pixels, b.pixels);
        EXPECT_NE(render(l, 2.25f, kRenderSeed + 1).pixels, b.pixels);
    }
}

TEST(Render, HorizontalMirrorCopiesColumnsAndGrainBreaksIt) {
    for (Latent l : sampled_latents(6, 4)) {
        l[kSymH] = 0.8f;
        l[kNoiseLevel] = 0.0f;
        const PixelField f = render(l, 0.4f);
        // Column k pairs with 100 - k. Column 0 would need a column 100 and column 50 pairs with
        // itself, so k runs from 1 to 49.
        for (int i = 0; i < 100; ++i)
            for (int k = 1; k <= 49; ++k)
                for (int c = 0; c < 3; ++c) ASSERT_EQ(channel(f, i, k, c), channel(f, i, 100 - k, c));

        // Grain is taken from the real column and not the mirrored one, so the pairs must now
        // differ somewhere.
        l[kNoiseLevel] = 0.9f;
        const PixelField grainy = render(l, 0.4f);
        int differing = 0;
        for (int i = 0; i < 100; ++i)
            for (int k = 1; k <= 49; ++k) differing += channel(grainy, i, k, 2) != channel(grainy, i, 100 - k, 2);
        EXPECT_GT(differing, 0);
    }
}

TEST(Render, VerticalMirrorCopiesRowsAndGrainBreaksIt) {
    for (Latent l : sampled_latents(6, 5)) {
        // Just above the 0.5 at which the mirror starts.
        l[kSymV] = 0.51f;
        l[kNoiseLevel] = 0.0f;
        const PixelField f = render(l, 3.0f);
        for (int i = 1; i <= 49; ++i)
            for (int k = 0; k < 100; ++k)
                for (int c = 0; c < 3; ++c) ASSERT_EQ(channel(f, i, k, c), channel(f, 100 - i, k, c));

        l[kNoiseLevel] = 0.9f;
        const PixelField grainy = render(l, 3.0f);
        int differing = 0;
        for (int i = 1; i <= 49; ++i)
            for (int k = 0; k < 100; ++k) differing += channel(grainy, i, k, 0) != channel(grainy, 100 - i, k, 0);
        EXPECT_GT(differing, 0);
    }
}

TEST(Render, MirrorThresholdIsStrict) {
    Latent l = sampled_latents(1, 6)[0];
    l[kSymH] = 0.5f;
    l[kNoiseLevel] = 0.0f;
    const PixelField f = render(l);
    int differing = 0;
    for (int i = 0; i < 100; ++i)
        for (int k = 1; k <= 49; ++k) differing += channel(f, i, k, 0) != channel(f, i, 100 - k, 0);
    // Exactly 0.5 must leave the mirror off, so at least one pair of pixels has to differ.
    EXPECT_GT(differing, 0);
}

TEST(Render, RadialFoldIsSymmetricAboutTheCentreLines) {
    for (Latent l : sampled_latents(6, 7)) {
        l[kSymRadial] = 0.9f;
        l[kNoiseLevel] = 0.0f;
        l[kEdgeDensity] = 0.3f;  // posterisation steps would magnify rounding in the fold
        const PixelField f = render(l, 1.0f);
        for (int i = 1; i < 100; ++i)
            for (int k = 1; k < 100; ++k)
                for (int c = 0; c < 3; ++c) {
                    // The fold goes through an angle and back, so partner pixels may get slightly
                    // different coordinates; one step of a byte is allowed for that.
                    ASSERT_LE(std::abs(channel(f, i, k, c) - channel(f, i, 100 - k, c)), 1) << i << "," << k;
                    ASSERT_LE(std::abs(channel(f, i, k, c) - channel(f, 100 - i, k, c)), 1) << i << "," << k;
                }
    }
}

TEST(Render, StillWithoutMotionOrLattice) {
    for (Latent l : sampled_latents(6, 8)) {
        l[kMotionDx] = 0.5f;
        l[kMotionDy] = 0.5f;
        // 0.05 is the limit itself and keeps the lattice off. Drift and lattice are the only
        // stages that use the time, so with both idle the picture must stay the same at any time.
        l[kPeriodicity] = 0.05f;
        const PixelField still = render(l, 0.0f);
        EXPECT_EQ(render(l, 2.5f).pixels, still.pixels);
        EXPECT_EQ(render(l, 1000.0f).pixels, still.pixels);

        // Each stage is switched on alone, so a change over time can be traced to that one.
        Latent lattice = l;
        lattice[kPeriodicity] = 0.5f;
        EXPECT_NE(render(lattice, 2.5f).pixels, render(lattice, 0.0f).pixels);
        Latent drifting = l;
        drifting[kMotionDx] = 0.7f;
        EXPECT_NE(render(drifting, 2.5f).pixels, render(drifting, 0.0f).pixels);
    }
}

TEST(Render, OctaveCountIsRoundedFromFractalBias) {
    // Latents with the same octave count render alike; a different count does not.
    struct Case {
        float a;
        float b;
        bool same;
    };
    const Case cases[] = {
        {0.0f, 0.05f, true},   // 1 and round(1.25) = 1
        {0.1f, 0.14f, true},   // round(1.5) = 2 and round(1.7) = 2
        {0.0f, 0.1f, false},   // 1 and 2
        {1.0f, 0.95f, true},   // 6 and round(5.75) = 6
        {1.0f, 0.85f, false},  // 6 and round(5.25) = 5
        {-0.5f, 0.0f, true},   // round(−1.5) saturates to 0, which becomes 1
    };
    for (Latent l : sampled_latents(3, 9)) {
        for (const Case& c : cases) {
            Latent a = l, b = l;
            a[kFractalBias] = c.a;
            b[kFractalBias] = c.b;
            // One comparison serves both kinds of case: the pictures must be equal exactly when
            // the octave counts are.
            EXPECT_EQ(render(a).pixels == render(b).pixels, c.same) << c.a << " vs " << c.b;
        }
    }
}

TEST(Render, NoveltySeedIsTruncatedAndAddedToTheRenderSeed) {
    for (Latent l : sampled_latents(3, 10)) {
        Latent a = l, b = l, c = l, zero = l;
        a[kNoveltySeed] = 0.0000012f;  // 1.2 → 1
        b[kNoveltySeed] = 0.0000019f;  // 1.9 → 1
        c[kNoveltySeed] = 0.0000025f;  // 2.5 → 2
        zero[kNoveltySeed] = 0.0f;
        EXPECT_EQ(render(a).pixels, render(b).pixels);
        EXPECT_NE(render(a).pixels, render(c).pixels);
        // The truncated 2 is added to the render seed, so 2 + 100 and 0 + 102 must give the same
        // picture.
        EXPECT_EQ(render(c, 0.0f, 100).pixels, render(zero, 0.0f, 102).pixels);
        EXPECT_EQ(render(c, 0.0f, 0xFFFFFFFFu).pixels, render(zero, 0.0f, 1).pixels);  // wraps
    }
}

// Bytes of the gradient probe at columns 0, 50 and 99, worked out by hand from the
// field values 0.25, 0.5 and 0.745.
struct ProbeCase {
    const char* what;
    float contrast;
    float edge_density;
    float periodicity;
    // Without a tone curve, column 0 holds 0.25, and (0.25 × 0.75 + 0.25) × 255 = 111.56 rounds to
    // 112.
    std::uint8_t at0, at50, at99;
};

TEST(Render, ToneCurvesOnTheGradientProbe) {
    // Two rows traced: a contrast of 0.6 is gain 1, which maps 0.25 to 1 / (1 + e^0.25) = 0.4378
    // and so to byte 147. With 9 levels, 0.5 × 9 = 4.5 rounds up to 5, and half the step to 5/9
    // gives 0.5278 and byte 165.
    const ProbeCase cases[] = {
        {"no contrast", 0.5f, 0.0f, 0.0f, 112, 159, 206},
        {"gain below threshold is skipped", 0.50005f, 0.0f, 0.0f, 112, 159, 206},
        {"tiny gain flattens", 0.5002f, 0.0f, 0.0f, 159, 159, 159},
        {"gain 1", 0.6f, 0.0f, 0.0f, 147, 159, 171},
        {"gain -1 inverts", 0.4f, 0.0f, 0.0f, 171, 159, 148},
        {"gain 5", 1.0f, 0.0f, 0.0f, 106, 159, 212},
        {"gain -5", 0.0f, 0.0f, 0.0f, 212, 159, 107},
        {"posterise threshold is strict", 0.5f, 0.5f, 0.0f, 112, 159, 206},
        {"posterise 9 levels, weight 0.5, halves round away", 0.5f, 0.75f, 0.0f, 109, 165, 209},
        {"posterise 15 levels, full weight", 0.5f, 1.0f, 0.0f, 115, 166, 204},
        {"lattice blend below threshold uses 0.5", 0.5f, 0.0f, 0.05f, 114, 159, 204},
    };
    for (const ProbeCase& c : cases) {
        Latent l = gradient_probe();
        l[kContrast] = c.contrast;
        l[kEdgeDensity] = c.edge_density;
        l[kPeriodicity] = c.periodicity;
        const PixelField f = render(l);
        // The probe does not vary from row to row, so rows 0, 33, 66 and 99 must all show the same
        // bytes.
        for (int i = 0; i < 100; i += 33) {
            EXPECT_EQ(channel(f, i, 0, 0), c.at0) << c.what << " row " << i;
            EXPECT_EQ(channel(f, i, 50, 0), c.at50) << c.what << " row " << i;
            EXPECT_EQ(channel(f, i, 99, 1), c.at99) << c.what << " row " << i;
        }
    }
}

TEST(Render, DetailNoiseThresholdIsStrict) {
    for (const Latent& base : sampled_latents(3, 11)) {
        Latent off = base, at = base, on = base;
        off[kPerturbation] = 0.0f;
        // The limit itself still counts as off, so this picture must equal the one with no detail
        // noise at all.
        at[kPerturbation] = 0.2f;
        on[kPerturbation] = 0.21f;
        EXPECT_EQ(render(off).pixels, render(at).pixels);
        EXPECT_NE(render(off).pixels, render(on).pixels);
    }
}

TEST(Render, DriftSpeedIsNotRead) {
    for (const Latent& base : sampled_latents(3, 12)) {
        Latent a = base, b = base;
        // The two ends of the range are compared at a time other than 0, so an effect that scales
        // with time would show as well.
        a[13] = 0.0f;
        b[13] = 1.0f;
        EXPECT_EQ(render(a, 1.25f).pixels, render(b, 1.25f).pixels);
    }
}

}  // namespace
}  // namespace kova
