// Start-up: the App as the program's first update finds it.
#pragma once

#include "app/app.hpp"

namespace kova {

// The start-up sequence: data folder and its lock, store, key, consent, artefacts,
// generator and cold pool, session, first frame. Never fails; failures degrade the run
// and leave a report in status_message. Everything else keeps the defaults of the
// App's record.
App start_up(Clock clock = Clock::system());

// Takes the artefact key when it arrives after start-up (the viewer unlocked the
// desktop's keyring): the key is kept, the stored artefacts are loaded when consent
// is granted, and the status line says so. Called by every update; without a key on
// its way it does nothing.
void pick_up_late_key(App& app);

}  // namespace kova
