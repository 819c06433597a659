// Comparing picture generators in tests.
#pragma once

#include "latent/latent.hpp"

namespace kova::test {

// True when two generators will produce the same draws from here on.
inline bool same_rng_state(const Rng& a, const Rng& b) {
    return a.key == b.key && a.block_counter == b.block_counter && a.buffer == b.buffer && a.index == b.index;
}

}  // namespace kova::test
