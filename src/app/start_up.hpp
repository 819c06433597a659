// Start-up: the App as the program's first update finds it.
#pragma once

#include <filesystem>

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

// Storage for a run in `data_dir` without the folder's lock or key file: the store
// opens there (storage stays off when it does not), consent withheld. For tools that
// drive the App in a folder of their own.
void open_store_in(App& app, const std::filesystem::path& data_dir);

}  // namespace kova
