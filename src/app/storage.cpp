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
    idle_store_.emplace(std::move(*recorder_).release());
    recorder_.reset();
}

void Storage::begin_recording(std::size_t queue_limit) {
    end_recording();
    if (!idle_store_) return;
    recorder_.emplace(std::move(*idle_store_), queue_limit);
    idle_store_.reset();
}

Result<void> Storage::grant_consent(std::int64_t now) {
    Store* at_rest = store();
    if (!at_rest) return fail("store unavailable");
    if (auto saved = at_rest->save_consent(true, now); !saved) return saved;
    begin_recording();
    return {};
}

Result<void> Storage::withdraw_consent(std::int64_t now) {
    if (Store* at_rest = store()) {
        if (auto saved = at_rest->save_consent(false, now); !saved) return saved;
    }
    end_recording();
    return {};
}

Result<Deletion> Storage::delete_stored_rows() {
    // The waiting rows go with the deletion when it succeeds, and wait on, in their
    // order, when it does not.
    std::optional<Recorder> recording = std::move(recorder_);
    recorder_.reset();
    if (recording) idle_store_.emplace(std::move(recording->store()));
    if (!idle_store_) return Deletion{};
    auto deleted = delete_local_data(idle_store_);
    if (!deleted) {
        if (recording && idle_store_) {
            recording->store() = std::move(*idle_store_);
            idle_store_.reset();
            recorder_ = std::move(recording);
        }
        return deleted;
    }
    if (recording) deleted->waiting_rows_discarded = recording->waiting_rows();
    return deleted;
}

StorageView storage_view(const App& app) {
    const Storage& storage = storage_of(app);
    const Recorder* recorder = storage.recorder();
    return StorageView{storage.storage_ok(), storage.consent_granted(), storage.encryption_ok(),
                       recorder ? recorder->waiting_rows() : 0};
}

const std::filesystem::path& data_folder(const App& app) { return storage_of(app).shown_data_dir(); }

}  // namespace kova
