// The App's long storage work, the export and the deletion, once it has run on its
// own thread: what it came to reaches the status line, and a deletion's outcome the
// App's state.
#pragma once

#include <chrono>

namespace kova {

struct App;

// Collects a long job that has finished, if any. Called at every update.
void collect_long_job(App& app);
// Waits for the long job under way, if any, and collects it: for tests, and for the
// presses that need it done.
void wait_for_long_job(App& app);
// Collects the start-up's integrity check once it has ended: storage comes on when it
// passed (the writes held meanwhile are made), and is off for the run, with the reason
// on the status line, when it failed. Called at every update.
void collect_store_check(App& app);
// Waits for the check, if one runs, at most `at_most` (then cuts it short, and storage
// stays off), and collects it.
void wait_for_store_check(App& app, std::chrono::milliseconds at_most = std::chrono::minutes(10));

// At exit: an export under way is abandoned (its temporary file goes), a deletion
// under way is finished, so that nothing is left half-deleted.
void end_long_job_at_exit(App& app);

}  // namespace kova
