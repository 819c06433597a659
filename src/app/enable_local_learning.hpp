// "Enable Local Learning" of the Consent section.
#pragma once

namespace kova {

struct App;

// Persists consent, then stores the running session, the frame on screen and the
// artefacts held in memory. Refused without a store; a failed consent save leaves
// learning off.
void enable_local_learning(App& app);

}  // namespace kova
