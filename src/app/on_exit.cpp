#include "app/on_exit.hpp"

#include "app/app.hpp"
#include "app/long_jobs.hpp"
#include "app/persist_artefacts.hpp"
#include "app/session_log.hpp"
#include "app/storage.hpp"

namespace kova {

void on_exit(App& app) {
    end_long_job_at_exit(app);
    Storage& storage = storage_of(app);
    if (storage.recorder() && session_logged(app)) {
        // The window is closing: a failure to record the end time has no one to tell.
        storage.recorder()->record_session_end(app.session.session_id, app.now_ms());
        persist_artefacts(app);
    }
    // The writes handed over get their last tries in order; at the first that finds
    // the database busy, it and those behind it (the session's end and the save
    // among them) are given up.
    storage.finish_recording();
    // Everything written reaches the database file and the log is cut to nothing (not
    // while another program holds the database: the busy timeout bounds the wait).
    if (Store* store = storage.store()) (void)store->checkpoint_and_truncate();
}

}  // namespace kova
