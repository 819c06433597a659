// Start-up: the App as the program's first update finds it.
#pragma once

#include "app/app.hpp"

namespace kova {

// The start-up sequence: data folder and its lock, store, key, consent, artefacts,
// generator and cold pool, session, first frame. Never fails; failures degrade the run
// and leave a report in status_message. Everything else keeps the defaults of the
// App's record.
App start_up(Clock clock = Clock::system());

}  // namespace kova
