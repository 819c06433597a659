/*
 * Moves the single Store between its holders: idle_store_ at rest, the recorder while consent is
 * granted, and the job's thread during a deletion. The integrity check, export and deletion run on
 * threads of their own, and their results come back through take_check and take_finished_job, with
 * end_deletion returning the store. Pending writes are settled before consent is withdrawn, an
 * export starts or rows are deleted, so each acts on what was recorded before it.
 */
#include "app/storage.hpp"

#include <utility>

#include "app/storage_view.hpp"
#include "store/export.hpp"

namespace kova {

// Defined here because creating and destroying a Storage needs its complete type. A new part holds
// a switched-off Storage, so storage_of has an object to refer to.
StoragePart::StoragePart() : held_(std::make_unique<Storage>()) {}
StoragePart::~StoragePart() = default;
StoragePart::StoragePart(StoragePart&&) noexcept = default;
StoragePart& StoragePart::operator=(StoragePart&&) noexcept = default;

Storage::Storage(std::filesystem::path data_dir, platform::FileLock lock, std::optional<Store> store,
                 std::optional<Key> key)
    : data_dir_(std::move(data_dir)), lock_(std::move(lock)), key_(std::move(key)), idle_store_(std::move(store)) {}

// Without a recorder this leaves idle_store_ untouched, so callers need not ask first.
void Storage::end_recording() {
    if (!recorder_) return;
    idle_store_.emplace(std::move(*recorder_).finish());
    recorder_.reset();
}

void Storage::begin_recording(std::size_t queue_limit) {
    // Takes the store back from a running recorder, so a second call restarts recording on the
    // same store.
    end_recording();
    if (!idle_store_) return;
    // The held state is read once, here, so start_check must run before this for the recorder to
    // wait for the verdict.
    recorder_ = std::make_unique<Recorder>(std::move(*idle_store_), queue_limit, /*held=*/checking());
    // A moved-from optional still counts as full; without the reset the store would seem to have
    // two holders.
    idle_store_.reset();
}

bool Storage::keep_log_short(int min_frames) {
    if (checking()) return false;  // nothing is written before the check has passed
    if (recorder_) {
        recorder_->keep_log_short(min_frames);
        return false;
    }
    if (!idle_store_) return false;
    // Rows a deletion left in the log while another program read the database go as
    // soon as it lets go (consent is withdrawn then, so the store is at rest).
    if (auto cleared = idle_store_->clear_deleted_rows_from_log(); cleared && *cleared) return true;
    // A failed copy leaves the log as it was; a later one tries again.
    (void)idle_store_->checkpoint_when_over(min_frames);
    return false;
}

Result<void> Storage::grant_consent(std::int64_t now) {
    Store* at_rest = store();
    if (!at_rest) return fail("store unavailable");
    // Saved before recording begins, so a failed save starts no recorder.
    if (auto saved = at_rest->save_consent(true, now); !saved) return saved;
    begin_recording();
    return {};
}

Result<void> Storage::withdraw_consent(std::int64_t now) {
    // The rows made before the pause are written first.
    if (recorder_) recorder_->settle();
    if (Store* at_rest = store()) {
        // A failed save returns with the recorder still in place, so consent stays granted in this
        // run.
        if (auto saved = at_rest->save_consent(false, now); !saved) return saved;
    }
    end_recording();
    return {};
}

namespace {

// Before a deletion, what can be written is written; rows that still wait for a busy
// database (whose write lock would stop the deletion as well) keep waiting, with
// learning on, and nothing is deleted.
Result<void> write_before_deletion(Recorder* recorder) {
    if (!recorder) return {};
    recorder->settle();
    if (const std::size_t waiting = recorder->waiting_rows(); waiting > 0) {
        // One waiting row reads "the 1 row waiting to be written stays", three read "the 3 rows
        // waiting to be written stay".
        return fail(Error::of("the database is busy in another program, so nothing was deleted, and the " +
                                  std::to_string(waiting) + (waiting == 1 ? " row" : " rows") +
                                  " waiting to be written " + (waiting == 1 ? "stays" : "stay"),
                              ErrorKind::busy));
    }
    return {};
}

}  // namespace

Result<Deletion> Storage::delete_stored_rows() {
    if (auto written = write_before_deletion(recorder_.get()); !written) return fail(std::move(written).error());
    // Read before end_recording clears the recorder, since a failed deletion must know whether to
    // start a new one.
    const bool recording = recorder_ != nullptr;
    end_recording();
    // Having no store counts as success with an empty Deletion.
    if (!idle_store_) return Deletion{};
    auto deleted = delete_local_data(idle_store_);
    // A new recorder knows nothing of the book the store holds, so it stores it again.
    if (!deleted && recording) begin_recording();
    return deleted;
}

void Storage::start_check() {
    // The check gets the database's path, not the Store, which stays usable for reading meanwhile.
    if (Store* unchecked = store()) check_ = std::make_unique<StartupCheck>(unchecked->file);
}

std::optional<Result<void>> Storage::take_check(bool wait, std::chrono::milliseconds wait_at_most) {
    if (!check_) return std::nullopt;
    if (wait) {
        const auto until = std::chrono::steady_clock::now() + wait_at_most;
        // Looks every 2 ms until the check ends or the time is up. The stop and join that follow
        // guarantee that `done` is set, so a waiting call returns a verdict even when the check
        // was cut short.
        while (!check_->done.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        check_->check.stop();
        if (check_->thread.joinable()) check_->thread.join();
    }
    // The acquire pairs with the thread's release, so a true `done` means the verdict is
    // completely written.
    if (!check_->done.load(std::memory_order_acquire)) return std::nullopt;
    Result<void> verdict = std::move(check_->verdict);
    check_.reset();
    if (verdict) {
        if (recorder_) recorder_->release();
        return verdict;
    }
    // Nothing was written; the files stay as they are.
    std::optional<Store> unchecked;
    if (recorder_) {
        // Uses abandon, not finish, because finish would write the waiting rows into a database
        // that did not pass.
        unchecked.emplace(std::move(*recorder_).abandon());
        recorder_.reset();
    } else {
        unchecked = std::move(idle_store_);
        // Leaves both holders empty, so storage_ok() turns false.
        idle_store_.reset();
    }
    if (unchecked) unchecked->close_as_it_is();
    return verdict;
}

Result<void> Storage::start_export(std::function<std::int64_t()> now_ms) {
    // A job already under way is not an error: the call returns success and starts nothing.
    if (job_) return {};
    Store* store = this->store();
    if (!store) return fail("Storage is unavailable.");
    // The export holds every answer given before the press, and none given after.
    settle();
    auto snapshot = Store::open_snapshot(store->file);
    if (!snapshot) return fail(std::move(snapshot.error()).context("Could not export event log"));
    // The job owns its snapshot and a copy of the folder path, so it never touches this Storage,
    // and recording can go on beside it.
    job_ = std::make_unique<LongJob>(
        JobKind::Export, [snapshot = std::move(*snapshot), dir = data_dir_, now_ms = std::move(now_ms)](
                             LongJob& job) mutable -> LongJob::Outcome {
            if (auto rows = export_row_count(snapshot)) job.set_total(*rows);
            // The callback reports progress and, by returning false after abandon_job, asks the
            // export to stop.
            return LongJob::ExportDone{write_event_log_export(snapshot, dir, now_ms, [&job](std::uint64_t rows) {
                job.set_done(rows);
                return !job.abandoned();
            })};
        });
    return {};
}

Result<void> Storage::start_deletion() {
    if (job_) return {};
    if (auto written = write_before_deletion(recorder_.get()); !written) return fail(std::move(written).error());
    // Kept for end_deletion, because the recorder is gone by the time the outcome is known.
    recording_before_deletion_ = recorder_ != nullptr;
    if (recorder_) {
        idle_store_.emplace(std::move(*recorder_).abandon());
        recorder_.reset();
    }
    if (!idle_store_) return {};
    // Keeps storage_ok() true while store() gives nothing and consent_granted() is false.
    store_in_job_ = true;
    job_ = std::make_unique<LongJob>(
        JobKind::Deletion, [store = std::move(idle_store_)](LongJob& job) mutable -> LongJob::Outcome {
            if (auto rows = export_row_count(*store)) job.set_total(*rows);
            auto deleted = delete_local_data(store, [&job](std::uint64_t rows) { job.set_done(rows); });
            // Brings the count to its end on success: with a total of 500 and a last callback of
            // 480, it finishes at 500.
            if (deleted) job.set_done(job.progress().total);
            // The store travels back with the result, after a failure as well, for end_deletion to
            // put at rest.
            return LongJob::DeletionDone{std::move(store), std::move(deleted)};
        });
    idle_store_.reset();
    return {};
}

std::optional<LongJob::Outcome> Storage::take_finished_job(bool wait) {
    // Without `wait` a running job is left alone; with it, take() is called even before the job
    // has finished.
    if (!job_ || (!wait && !job_->finished())) return std::nullopt;
    LongJob::Outcome outcome = job_->take();
    job_.reset();
    return outcome;
}

// Completes what start_deletion began and must receive the outcome's store; until then
// store_in_job_ stays set. After a successful deletion the store remains at rest, so consent is
// withdrawn.
void Storage::end_deletion(std::optional<Store> store, bool deleted) {
    store_in_job_ = false;
    idle_store_ = std::move(store);
    if (!deleted && recording_before_deletion_) begin_recording();
    recording_before_deletion_ = false;
}

// An export at 120 of 500 reads "Exporting the event log: 120 of 500 rows".
std::string job_progress_text(const JobProgress& progress) {
    const char* doing = progress.kind == JobKind::Export ? "Exporting the event log: " : "Deleting local data: ";
    return doing + std::to_string(progress.done) + " of " + std::to_string(progress.total) + " rows";
}

StorageView storage_view(const App& app) {
    const Storage& storage = storage_of(app);
    std::optional<JobProgress> job;
    // A finished job still shows its progress until take_finished_job removes it.
    if (const LongJob* running = storage.job()) job = running->progress();
    return StorageView{storage.storage_ok(), storage.consent_granted(), storage.encryption_ok(), job,
                       storage.checking()};
}

const std::filesystem::path& data_folder(const App& app) { return storage_of(app).shown_data_dir(); }

}  // namespace kova
