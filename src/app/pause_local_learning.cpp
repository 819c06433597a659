#include "app/pause_local_learning.hpp"

#include "app/app.hpp"

namespace kova {

void pause_local_learning(App& app) {
    if (auto withdrawn = withdraw_consent(app.storage, app.now_ms()); !withdrawn) {
        app.status_message = "Could not update consent: " + withdrawn.error().text();
        return;
    }
    app.status_message = "Local learning paused. Existing data remains until deleted.";
}

}  // namespace kova
