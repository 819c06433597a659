// The exit hook: what the App writes once the window is asked to close.
#pragma once

namespace kova {

struct App;

// Closes the session row and saves the artefacts once more, only when consent is
// granted and the session row was written; then copies the store's whole write-ahead
// log into the database and truncates the log.
void on_exit(App& app);

}  // namespace kova
