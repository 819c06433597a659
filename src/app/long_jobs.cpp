/*
 * Brings the results of background storage work back into the App. The per-update collectors take
 * only what has already ended, while the waiting variants block, and both share the same handling,
 * so an outcome has the same effect whichever way it is collected.
 */
#include "app/long_jobs.hpp"

#include <utility>
#include <variant>

#include "app/app.hpp"
#include "app/long_job.hpp"
#include "app/storage.hpp"
#include "common/path_text.hpp"

namespace kova {

namespace {

void apply(App& app, LongJob::Outcome outcome) {
    if (auto* done = std::get_if<LongJob::ExportDone>(&outcome)) {
        const Result<std::filesystem::path>& exported = done->exported;
        app.status_message = exported ? "Exported event log to " + path_text(*exported) : exported.error().text();
        return;
    }
    // The outcome holds one of two types, so whatever is not an export is a deletion, and its
    // store is moved on to the App.
    finish_delete_local_data(app, std::move(std::get<LongJob::DeletionDone>(outcome)));
}

}  // namespace

namespace {

void take_check(App& app, bool wait, std::chrono::milliseconds at_most) {
    auto verdict = storage_of(app).take_check(wait, at_most);
    // An empty verdict means there is nothing to report yet. A check that was stopped on purpose
    // is not shown as a storage failure.
    if (verdict && !*verdict && verdict->error().text() != "check stopped") {
        app.status_message = "Storage unavailable: " + verdict->error().text();
    }
}

}  // namespace

void collect_store_check(App& app) { take_check(app, false, {}); }

void wait_for_store_check(App& app, std::chrono::milliseconds at_most) { take_check(app, true, at_most); }

void collect_long_job(App& app) {
    if (auto outcome = storage_of(app).take_finished_job(false)) apply(app, std::move(*outcome));
}

void wait_for_long_job(App& app) {
    if (auto outcome = storage_of(app).take_finished_job(true)) apply(app, std::move(*outcome));
}

void end_long_job_at_exit(App& app) {
    // A check still running after two more seconds is cut short: the writes held for
    // it are given up.
    wait_for_store_check(app, std::chrono::seconds(2));
    Storage& storage = storage_of(app);
    // Only an export is told to stop; a deletion skips this and is waited for whole below.
    if (const LongJob* job = storage.job(); job && job->kind() == JobKind::Export) storage.abandon_job();
    wait_for_long_job(app);
}

}  // namespace kova
