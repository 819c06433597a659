// Artefacts for the saving and loading tests: a fixed artefact key and a model and a
// book whose values exercise the number texts' corners.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "identity/identity_types.hpp"
#include "protect/protect.hpp"
#include "reward/reward_model.hpp"

namespace kova::test {

// The sum is cut to a byte and wraps: seed 250 gives 250, 1, 8 and so on. The same seed gives the
// same key again.
inline Key test_key(std::uint8_t seed) {
    Key key{};
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(seed + 7 * i);
    return key;
}

inline RewardModel sample_model() {
    RewardModel model;
    for (std::size_t i = 0; i < kModelInputs; ++i) {
        // The factor changes sign between i = 13 (-0.7) and i = 14 (0.3), while the power of two
        // rises from 2^-14, so the weights cover both signs and many magnitudes.
        model.w[i] = std::ldexp(static_cast<float>(i) - 13.7f, static_cast<int>(i) - 14);
        model.feat_mean[i] = 1.0f / static_cast<float>(i + 3);
        // At i = 0 this is the largest finite float.
        model.feat_var[i] = 3.4028235e38f / static_cast<float>(i + 1);
    }
    model.b = -2923490.25f;
    model.n = 123456789;
    model.lr = 0.020833334f;
    // Rounds to the smallest float above zero, a subnormal.
    model.l2 = 1.4e-45f;
    model.base_rate = 0.15f;
    return model;
}

inline SignatureBook sample_book() {
    SignatureBook book;
    std::vector<float> mean(80), var(80);
    for (int i = 0; i < 80; ++i) {
        mean[i] = static_cast<float>(i) / 7.0f;
        var[i] = static_cast<float>(i * i) * 1e-9f;
    }
    book.users.push_back(UserSignature{"7d3c1e8a-0f5b-4c2d-9e1a-2b3c4d5e6f70", "Ada \"L\" \xe2\x9c\x93", mean, var, 3,
                                       1700000000000, 1700000999999});
    // The lowest 64-bit value is written as a subtraction because 9223372036854775808 does not fit
    // a signed literal.
    book.users.push_back(UserSignature{"0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3", "B", {}, {2.0f}, 4294967295u,
                                       -9223372036854775807 - 1, 9223372036854775807});
    return book;
}

}  // namespace kova::test
