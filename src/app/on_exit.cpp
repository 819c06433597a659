#include "app/on_exit.hpp"

#include "app/app.hpp"
#include "app/persist_artefacts.hpp"
#include "app/session_log.hpp"
#include "app/storage.hpp"

namespace kova {

void on_exit(App& app) {
    // Writes waiting for a busy database get one more try; while it stays busy, the
    // session's end and the save wait behind them and are given up with them.
    retry_waiting_writes(app);
    Storage& storage = storage_of(app);
    if (storage.recorder() && session_logged(app)) {
        // The window is closing: a failure to record the end time has no one to tell.
        (void)storage.recorder()->record_session_end(app.session.session_id, app.now_ms());
        persist_artefacts(app);
    }
    // Everything written reaches the database file and the log is cut to nothing (not
    // while another program holds the database: the busy timeout bounds the wait).
    if (Store* store = storage.store()) (void)store->checkpoint_and_truncate();
}

}  // namespace kova
