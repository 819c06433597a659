// The identity probe: the running session scored against every enrolled viewer, with
// 100 % divided between the viewers and "unknown".
#pragma once

#include <cstdint>

#include "identity/identity_types.hpp"
#include "identity/session_stats.hpp"

namespace kova {

// Replaces `state` with the probe of the session at `now` (Unix ms) against `book`
// under `calibration`. The previous entries are overwritten in place.
void probe_session(ProbeState& state, const SessionStats& stats, const SignatureBook& book,
                   const Calibration& calibration, std::int64_t now);

}  // namespace kova
