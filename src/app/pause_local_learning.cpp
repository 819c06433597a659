#include "app/pause_local_learning.hpp"

#include <string>

#include "app/app.hpp"
#include "app/session_log.hpp"
#include "app/storage.hpp"

namespace kova {

void pause_local_learning(App& app) {
    // Rows made while consent was granted are written before it is withdrawn; while the
    // database stays busy they keep waiting, and so does the pause.
    retry_waiting_writes(app);
    if (const Recorder* recorder = storage_of(app).recorder(); recorder && recorder->writes_wait()) {
        const std::size_t rows = recorder->waiting_rows();
        report_failure(app, "Could not update consent: " + std::to_string(rows) +
                                (rows == 1 ? " row made with consent still waits" : " rows made with consent still wait") +
                                " for the busy database, so learning stays on until they are written.");
        return;
    }
    if (auto withdrawn = storage_of(app).withdraw_consent(app.now_ms()); !withdrawn) {
        report_failure(app, "Could not update consent: " + withdrawn.error().text());
        return;
    }
    app.status_message = "Local learning paused. Existing data remains until deleted.";
}

}  // namespace kova
