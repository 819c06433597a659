#include "app/switch_mode.hpp"

#include <string>

#include "app/app.hpp"
#include "app/session_log.hpp"

namespace kova {

void switch_mode(App& app, Mode mode) {
    if (mode == app.learning.mode) return;
    app.learning.mode = mode;
    const std::string_view name = mode_stored_name(mode);
    log_event(app, app.now_ms(), switch_event(mode), 0);
    // Replaces any report of the event log.
    app.status_message = "Mode: " + std::string(name);
}

}  // namespace kova
