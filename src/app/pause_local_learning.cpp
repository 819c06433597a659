#include "app/pause_local_learning.hpp"

#include "app/app.hpp"
#include "app/session_log.hpp"
#include "app/storage.hpp"

namespace kova {

void pause_local_learning(App& app) {
    if (storage_of(app).checking()) {
        app.status_message = kCheckingRefusal;
        return;
    }
    // Withdrawing consent writes the waiting rows first; while the database stays busy
    // the consent row cannot be written either, learning stays on with every row, and
    // the report stays readable.
    if (auto withdrawn = storage_of(app).withdraw_consent(app.now_ms()); !withdrawn) {
        report_failure(app, "Could not update consent: " + withdrawn.error().text());
        return;
    }
    app.status_message = "Local learning paused. Existing data remains until deleted.";
}

}  // namespace kova
