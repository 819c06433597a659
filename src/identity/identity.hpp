// The session signature, enrolment into the signature book, removal, and the identity probe.
#pragma once

#include <cstdint>
#include <string_view>

#include "identity/identity_types.hpp"

namespace kova {

struct App;
struct SessionStats;

// The 80-value summary of the running session at `now` (Unix ms).
SessionSignature compute_session_signature(const SessionStats& stats, std::int64_t now);
// The scaled form stored in a UserSignature and compared by the probe.
SessionSignature normalize_signature(const SessionSignature& s);

// `text` without the Unicode White_Space characters at either end (UTF-8 decoded;
// bytes that are not valid UTF-8 count as ordinary characters).
std::string_view trim_white_space(std::string_view text);
// Whether a typed name denotes a stored viewer: equal byte lengths, A-Z and a-z
// compared without case, every other byte compared exactly.
bool same_display_name(std::string_view a, std::string_view b);

// The action of "Enroll Current Session".
void enroll_current_session(App& app);
// The action of a "Forget" button: removes every record with exactly this user_id.
void forget_signature(App& app, std::string_view user_id);

// Scores the session against every enrolled viewer and replaces probe_state.
void run_identity_probe(App& app, std::int64_t now);

}  // namespace kova
