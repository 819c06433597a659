// The App's storage part: the data folder, its lock, the artefact key, the store and
// the recorder. Only the App's own operations (src/app) include this header; the
// panels read what they show through app/storage_view.hpp.
#pragma once

#include <cstddef>
#include <chrono>
#include <cstdint>
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/app.hpp"
#include "app/long_job.hpp"
#include "app/recorder.hpp"
#include "common/error.hpp"
#include "platform/files.hpp"
#include "protect/protect.hpp"
#include "store/store.hpp"
// Last, so that a source outside the App that includes this header stops at the store.
#include "app/key_arrival.hpp"

namespace kova {

// Which rows of the running session the store holds: its sessions row, and the frame
// row written last for it. A new session or frame is not named here, so it starts
// unwritten; a pause keeps this, so granting consent again writes no row twice.
struct SessionRows {
    std::optional<std::string> session_id;
    std::optional<std::int64_t> frame_id;
};

// The start-up's integrity check of the store, on a thread of its own.
struct StartupCheck {
    IntegrityCheck check;
    std::atomic<bool> done{false};
    Result<void> verdict;  // set by the thread before `done`
    std::thread thread;    // last: it starts once everything above is made

    explicit StartupCheck(const std::filesystem::path& database)
        : check(database), thread([this] {
              verdict = check.run();
              done.store(true, std::memory_order_release);
          }) {}
    ~StartupCheck() {
        check.stop();
        if (thread.joinable()) thread.join();
    }
};

// The store lies at rest while consent is withheld and is held by the recorder while
// it is granted, so a recorder exists exactly while consent is granted and a store is
// present, and a caller that has one needs to ask neither.
class Storage {
public:
    // Storage off: no folder, no store, no key.
    Storage() = default;
    // The storage of a run in `data_dir`, holding its lock, with the store and the key
    // that opened (consent withheld until begin_recording or grant_consent).
    Storage(std::filesystem::path data_dir, platform::FileLock lock, std::optional<Store> store,
            std::optional<Key> key);

    // The data folder's real place, where its files are reached.
    const std::filesystem::path& data_dir() const { return data_dir_; }
    // The data folder as the system names it (before its links were resolved), shown
    // in the status bar.
    const std::filesystem::path& shown_data_dir() const { return shown_data_dir_.empty() ? data_dir_ : shown_data_dir_; }
    void show_as(std::filesystem::path named) { shown_data_dir_ = std::move(named); }
    const std::optional<Key>& key() const { return key_; }
    // A key that could not be loaded is no key; tests take it away as well.
    void use_key(std::optional<Key> key) { key_ = std::move(key); }
    // The key while it is still on its way (a desktop keyring that is slow or locked);
    // nothing once it arrived or cannot come in this run.
    KeyArrival* key_arrival() { return key_arrival_.get(); }
    void await_key(std::unique_ptr<KeyArrival> arrival) { key_arrival_ = std::move(arrival); }

    bool storage_ok() const { return recorder_ || idle_store_ || store_in_job_; }
    bool encryption_ok() const { return key_.has_value(); }
    bool consent_granted() const { return recorder_ != nullptr; }

    // The store wherever it is held; nothing when it did not open. While the recorder
    // holds it, it is lent to the calling (GUI) thread until the recorder's next
    // operation: its writer waits meanwhile.
    Store* store() { return recorder_ ? &recorder_->store() : idle_store_ ? &*idle_store_ : nullptr; }
    // The recorder, while consent is granted.
    Recorder* recorder() { return recorder_.get(); }
    const Recorder* recorder() const { return recorder_.get(); }
    // Has the write-ahead log copied into the database once it holds `min_frames`
    // frames: by the recorder's writer when no write waits, or at once. At rest it
    // first tries to clear the rows a deletion left in the log: true once it has.
    bool keep_log_short(int min_frames);
    // Waits until the recorder's writes are made, or the database is busy.
    void settle() {
        if (recorder_) recorder_->settle();
    }

    // The rows of the running session the store holds.
    const SessionRows& written() const { return written_; }
    void mark_session_written(std::string session_id) { written_ = SessionRows{std::move(session_id), std::nullopt}; }
    void mark_frame_written(std::int64_t frame_id) { written_.frame_id = frame_id; }
    void forget_written() { written_ = SessionRows{}; }

    // Consent is granted: the store goes to a new recorder, nothing is written. Used
    // when consent is read at start-up, and by grant_consent. At most `queue_limit`
    // rows wait for a busy database.
    void begin_recording(std::size_t queue_limit = kMaxWaitingRows);
    // Stores consent as granted and gives the store to a new recorder; an error without
    // a store.
    Result<void> grant_consent(std::int64_t now);
    // Stores consent as withdrawn (when there is a store) and takes the store back from
    // the recorder.
    Result<void> withdraw_consent(std::int64_t now);
    // Deletes every stored row (when there is a store; delete_local_data, which wipes
    // the files when the rows cannot be deleted in place); consent is then withdrawn.
    // The recorder's writes are made first; while rows still wait for a busy database
    // nothing is deleted and they keep waiting. A failure deletes nothing.
    Result<Deletion> delete_stored_rows();
    // Ends the recorder at exit: what waits is written, giving up at the first write
    // that finds the database busy; the store is then at rest.
    void finish_recording() { end_recording(); }

    // The start-up's integrity check of a store opened unchecked runs on a thread of
    // its own: the store is read meanwhile, and nothing is written into it (the
    // recorder is held) until the check has passed.
    void start_check();
    bool checking() const { return check_ != nullptr; }
    // The check's verdict once it has ended (with `wait`, after waiting for it at most
    // `wait_at_most`, then cutting it short); nothing while it runs or without one. A
    // check that passed releases the recorder; one that failed closes the store as it
    // is, and storage is off for the run.
    std::optional<Result<void>> take_check(bool wait, std::chrono::milliseconds wait_at_most);

    // The export or deletion under way beside the window, if any.
    const LongJob* job() const { return job_.get(); }
    // Starts exporting the database as it is now, once the writes handed over before
    // are made, into the data folder, naming the file by `now_ms` when it is ready. An
    // error when the database cannot be read; nothing starts while a job runs.
    Result<void> start_export(std::function<std::int64_t()> now_ms);
    // Writes what the recorder can write, then withdraws consent and deletes every
    // stored row on the job's thread, which holds the store meanwhile. While rows still
    // wait for a busy database (whose write lock would stop the deletion too) nothing
    // starts, they keep waiting, and the error says how many. Nothing starts without a
    // store or while a job runs.
    Result<void> start_deletion();
    // The outcome of the job, once it has finished (with `wait`, after waiting for it);
    // nothing while it runs or without one.
    std::optional<LongJob::Outcome> take_finished_job(bool wait);
    // Asks an export under way to stop.
    void abandon_job() {
        if (job_) job_->abandon();
    }
    // A deletion gives the store back (none when it could not be opened again). After
    // a failed deletion, consent is granted again when it was before, to a new recorder
    // that knows nothing of the book the store holds.
    void end_deletion(std::optional<Store> store, bool deleted);

private:
    // Consent is withdrawn: the store goes back to rest.
    void end_recording();

    std::filesystem::path data_dir_;
    std::filesystem::path shown_data_dir_;
    // The exclusive lock on kova.lock: one writer per data folder. Without it (another
    // window holds it) the run has neither store nor key.
    platform::FileLock lock_;
    std::optional<Key> key_;
    std::unique_ptr<KeyArrival> key_arrival_;
    std::optional<Store> idle_store_;
    std::unique_ptr<Recorder> recorder_;  // its writer thread cannot move
    SessionRows written_;
    std::unique_ptr<LongJob> job_;
    std::unique_ptr<StartupCheck> check_;
    bool store_in_job_ = false;             // a deletion holds the store
    bool recording_before_deletion_ = false;
};

inline Storage& storage_of(App& app) { return *app.storage; }
inline const Storage& storage_of(const App& app) { return *app.storage; }

}  // namespace kova
