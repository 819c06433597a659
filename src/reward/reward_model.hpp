// The online logistic preference model over a latent plus four response-context values.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/numeric.hpp"
#include "latent/latent.hpp"

namespace kova {

inline constexpr std::size_t kModelInputs = 28;

using ModelInput = std::array<float, kModelInputs>;  // latent (24) then context (4)
// like_rate, liked_rt, since_like, frames_without_like; each in [0, 1].
using ResponseContext = std::array<float, 4>;

ModelInput model_input(const Latent& latent, const ResponseContext& ctx);

// Every one of the N values is `value`.
template <std::size_t N>
constexpr std::array<float, N> filled(float value) {
    std::array<float, N> out{};
    out.fill(value);
    return out;
}

// A default-constructed model is the new one: zero weights, bias -1, means 0.5,
// spreads 0.083.
struct RewardModel {
    std::array<float, kModelInputs> w{};
    float b = -1.0f;
    std::uint64_t n = 0;
    std::array<float, kModelInputs> feat_mean = filled<kModelInputs>(0.5f);
    std::array<float, kModelInputs> feat_var = filled<kModelInputs>(0.083f);
    float lr = 0.05f;
    float l2 = 0.0001f;
    float base_rate = 0.15f;

    // The new model, as the start-up and a deletion of local data make it.
    static RewardModel make_new();

    float predict(const ModelInput& x) const;  // the logit
    void update(const ModelInput& x, float y);  // y: 1 for a like, 0 otherwise
    float novelty(const ModelInput& x) const;   // RMS standardised distance from the mean

    bool operator==(const RewardModel&) const = default;
};

}  // namespace kova
