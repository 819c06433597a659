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

// Storage for a run in `data_dir` without the folder's lock or key file: the store
// opens there (storage stays off when it does not), consent withheld. For tools that
// drive the App in a folder of their own.
void open_store_in(App& app, const std::filesystem::path& data_dir);

}  // namespace kova
