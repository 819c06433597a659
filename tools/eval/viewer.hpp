// The simulated viewer: a rhythm (how fast it answers), a taste (which pictures it
// likes) and a skip propensity (how it rejects), with randomness of its own.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <string_view>

#include "features/features.hpp"
#include "latent/latent.hpp"
#include "render/pixel_field.hpp"

namespace kova::eval {

enum class TasteKind : std::uint8_t {
    bright,          // mean luma feature above 0.4
    radial,          // the radial fold on (sym_radial above 0.5)
    saturated,       // mean HSV saturation of the pixels above 0.55
    plain,           // entropy feature below 0.14
    random_liker,    // likes a quarter of all pictures, whatever they show
    bright_radial,   // bright and radial at once
    bright_or_radial,  // bright or radial: likes either part of the combination above
};
inline constexpr std::array<TasteKind, 6> kTastes{TasteKind::bright,       TasteKind::radial,
                                                  TasteKind::saturated,    TasteKind::plain,
                                                  TasteKind::random_liker, TasteKind::bright_radial};

std::string_view taste_name(TasteKind kind);

// A taste with its threshold moved by `shift` (0 for the reference viewers).
struct Taste {
    TasteKind kind = TasteKind::bright;
    float shift = 0.0f;
};

// What the viewer sees of one picture: its measured features, its pixels and the
// latent it was drawn from (the fold is a property of the latent).
struct Picture {
    const FrameFeatures& features;
    const PixelBytes& pixels;
    const Latent& latent;
};

// Mean HSV saturation of the pixels: (max − min) / max per pixel, 0 for black.
float mean_saturation(const PixelBytes& pixels);

// How far the picture lies inside the taste, in the units of the like curve: positive
// inside, negative outside; the random liker has none (0).
float taste_depth(const Taste& taste, const Picture& picture);
// Whether the picture lies inside the taste (never for the random liker).
bool inside_taste(const Taste& taste, const Picture& picture);
// The chance of a like: 0.03 + (0.9 − 0.03) × sigmoid(depth); 0.25 for the random liker.
double like_probability(const Taste& taste, const Picture& picture);

// The three rhythms: median reaction times 0.7, 1.2 and 1.8 s.
enum class Rhythm : std::uint8_t { fast, medium, slow };
inline constexpr std::array<Rhythm, 3> kRhythms{Rhythm::fast, Rhythm::medium, Rhythm::slow};
std::string_view rhythm_name(Rhythm rhythm);
double rhythm_median_seconds(Rhythm rhythm);
// The skip propensity of the reference viewers of each rhythm: 0.8, 0.6, 0.4.
double rhythm_skip_propensity(Rhythm rhythm);

inline constexpr double kReactionSigma = 0.25;  // in log space
// The chance that a reaction of this median comes before `limit_seconds`.
double chance_before(double median_seconds, double limit_seconds);

// What the viewer does with a picture it judged.
enum class Verdict : std::uint8_t { like, skip, let_pass };

struct Viewer {
    Taste taste;
    double median_seconds = 1.2;
    double skip_propensity = 0.6;
    std::mt19937_64 random;

    // A reaction time in seconds: log-normal with the viewer's median and σ = 0.25.
    double reaction_seconds();
    // Like with the taste's probability; otherwise a skip with the skip propensity, else
    // the picture is left to time out.
    Verdict judge(const Picture& picture);

    double uniform();  // [0, 1), 53 random bits
    double normal();   // standard normal (Box–Muller)
};

// A reference viewer of one taste and rhythm, its randomness seeded by `seed`.
Viewer reference_viewer(TasteKind taste, Rhythm rhythm, std::uint64_t seed);

}  // namespace kova::eval
