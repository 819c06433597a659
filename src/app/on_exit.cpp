#include "app/on_exit.hpp"

#include "app/app.hpp"
#include "app/persist_artefacts.hpp"
#include "app/session_log.hpp"

namespace kova {

void on_exit(App& app) {
    if (app.storage.recorder && session_logged(app)) {
        // The window is closing: a failure to record the end time has no one to tell.
        (void)app.storage.recorder->record_session_end(app.now_ms(), app.session.session_id);
        persist_artefacts(app);
    }
    // Everything written reaches the database file and the log is cut to nothing.
    if (Store* store = app.storage.store()) (void)store->checkpoint_and_truncate();
}

}  // namespace kova
