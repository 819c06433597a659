// The 80-value session signature of the running session, and its normalized form.
#pragma once

#include <cstdint>

#include "identity/identity_types.hpp"
#include "identity/session_stats.hpp"

namespace kova {

// The 80-value summary of the running session at `now` (Unix ms).
SessionSignature compute_session_signature(const SessionStats& stats, std::int64_t now);
// The scaled form stored in a UserSignature and compared by the probe.
SessionSignature normalize_signature(const SessionSignature& s);

}  // namespace kova
