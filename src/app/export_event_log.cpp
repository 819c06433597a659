#include "app/export_event_log.hpp"

#include "app/app.hpp"
#include "app/storage.hpp"
#include "store/export.hpp"
#include "common/path_text.hpp"

namespace kova {

void export_event_log(App& app) {
    Storage& storage = storage_of(app);
    if (storage_of(app).checking()) {
        app.status_message = kCheckingRefusal;
        return;
    }
    if (const LongJob* job = storage.job()) {
        app.status_message = job_refusal(job->kind());
        return;
    }
    if (!storage.store()) {
        app.status_message = "Storage is unavailable.";
        return;
    }
    // The job names the file by the App's clock when its document is ready.
    if (auto started = storage.start_export(app.clock.wall_ms); !started) app.status_message = started.error().text();
}

}  // namespace kova
