// Picture generators in tests: comparing their states, and the candidates a choice
// draws from them.
#pragma once

#include <cstddef>
#include <vector>

#include "latent/latent.hpp"

namespace kova::test {

// True when two generators will produce the same draws from here on.
inline bool same_rng_state(const Rng& a, const Rng& b) {
    return a.key == b.key && a.block_counter == b.block_counter && a.buffer == b.buffer && a.index == b.index;
}

// The candidates of a model-driven choice with the standard perturbation scale: the
// perturbations of `current`, then the uniform latents, drawn from `rng`.
inline std::vector<Latent> expected_candidates(Rng& rng, const Latent& current, std::size_t perturbed,
                                               std::size_t uniform) {
    std::vector<Latent> out;
    for (std::size_t i = 0; i < perturbed; ++i) out.push_back(perturb_latent(rng, current, 0.1f));
    for (std::size_t i = 0; i < uniform; ++i) out.push_back(uniform_latent(rng));
    return out;
}

}  // namespace kova::test
