#include "app/pause_local_learning.hpp"

#include "app/app.hpp"
#include "app/storage.hpp"

namespace kova {

void pause_local_learning(App& app) {
    if (storage_of(app).checking()) {
        app.status_message = kCheckingRefusal;
        return;
    }
    if (auto withdrawn = storage_of(app).withdraw_consent(app.now_ms()); !withdrawn) {
        app.status_message = "Could not update consent: " + withdrawn.error().text();
        return;
    }
    app.status_message = "Local learning paused. Existing data remains until deleted.";
}

}  // namespace kova
