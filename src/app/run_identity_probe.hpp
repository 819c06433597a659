// The identity probe of the App's running session.
#pragma once

#include <cstdint>

namespace kova {

struct App;

// Scores the session at `now` (Unix ms) against every enrolled viewer and replaces
// probe_state.
void run_identity_probe(App& app, std::int64_t now);

}  // namespace kova
