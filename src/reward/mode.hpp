// The three modes of frame selection, and their names on screen and in the store.
#pragma once

#include <cstdint>
#include <string_view>

namespace kova {

enum class Mode : std::uint8_t { ColdStart = 0, Entertainment = 1, IdentityProbe = 2 };

// "Cold Start", "Entertainment", "Identity Probe".
std::string_view mode_ui_name(Mode mode);
// "cold-start", "entertainment", "identity-probe": the name in rows, events and messages.
std::string_view mode_stored_name(Mode mode);

// What an event row records: an answer to the frame on screen, or a switch to a mode.
enum class EventKind : std::uint8_t { Like, Skip, Timeout, ToColdStart, ToEntertainment, ToIdentityProbe };

// The event of a switch to `mode`.
EventKind switch_event(Mode mode);
// "like", "skip", "timeout", or the stored name of the mode switched to: the kind in
// event rows.
std::string_view event_stored_name(EventKind kind);

}  // namespace kova
