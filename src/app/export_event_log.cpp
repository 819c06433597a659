#include "app/export_event_log.hpp"

#include "app/app.hpp"
#include "app/storage.hpp"
#include "store/export.hpp"
#include "common/path_text.hpp"

namespace kova {

void export_event_log(App& app) {
    Storage& storage = storage_of(app);
    // The export holds every answer given before the press.
    storage.settle();
    Store* store = storage.store();
    if (!store) {
        app.status_message = "Storage is unavailable.";
        return;
    }
    auto exported = write_event_log_export(*store, storage.data_dir(), [&app] { return app.now_ms(); });
    app.status_message = exported ? "Exported event log to " + path_text(*exported) : exported.error().text();
}

}  // namespace kova
