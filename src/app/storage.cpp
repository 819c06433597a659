#include "app/storage.hpp"

#include <utility>

#include "app/storage_view.hpp"

namespace kova {

StoragePart::StoragePart() : held_(std::make_unique<Storage>()) {}
StoragePart::~StoragePart() = default;
StoragePart::StoragePart(StoragePart&&) noexcept = default;
StoragePart& StoragePart::operator=(StoragePart&&) noexcept = default;

Storage::Storage(std::filesystem::path data_dir, platform::FileLock lock, std::optional<Store> store,
                 std::optional<Key> key)
    : data_dir_(std::move(data_dir)), lock_(std::move(lock)), key_(std::move(key)), idle_store_(std::move(store)) {}

void Storage::end_recording() {
    if (!recorder_) return;
    idle_store_.emplace(std::move(*recorder_).finish());
    recorder_.reset();
}

void Storage::begin_recording(std::size_t queue_limit) {
    end_recording();
    if (!idle_store_) return;
    recorder_ = std::make_unique<Recorder>(std::move(*idle_store_), queue_limit);
    idle_store_.reset();
}

bool Storage::keep_log_short(int min_frames) {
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
    if (auto saved = at_rest->save_consent(true, now); !saved) return saved;
    begin_recording();
    return {};
}

Result<void> Storage::withdraw_consent(std::int64_t now) {
    // The rows made before the pause are written first.
    if (recorder_) recorder_->settle();
    if (Store* at_rest = store()) {
        if (auto saved = at_rest->save_consent(false, now); !saved) return saved;
    }
    end_recording();
    return {};
}

Result<Deletion> Storage::delete_stored_rows() {
    // What can be written is written first; rows that still wait for a busy database
    // (whose write lock would stop the deletion as well) keep waiting, with learning
    // on, and nothing is deleted.
    if (recorder_) {
        recorder_->settle();
        if (const std::size_t waiting = recorder_->waiting_rows(); waiting > 0) {
            return fail(Error::of("the database is busy in another program, so nothing was deleted, and the " +
                                      std::to_string(waiting) + (waiting == 1 ? " row" : " rows") +
                                      " waiting to be written " + (waiting == 1 ? "stays" : "stay"),
                                  ErrorKind::busy));
        }
    }
    const bool recording = recorder_ != nullptr;
    end_recording();
    if (!idle_store_) return Deletion{};
    auto deleted = delete_local_data(idle_store_);
    // A new recorder knows nothing of the book the store holds, so it stores it again.
    if (!deleted && recording) begin_recording();
    return deleted;
}

StorageView storage_view(const App& app) {
    const Storage& storage = storage_of(app);
    return StorageView{storage.storage_ok(), storage.consent_granted(), storage.encryption_ok()};
}

const std::filesystem::path& data_folder(const App& app) { return storage_of(app).shown_data_dir(); }

}  // namespace kova
