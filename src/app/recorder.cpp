#include "app/recorder.hpp"

#include <utility>

#include "store/artefacts.hpp"

namespace kova {

Result<void> Recorder::record_session(std::string_view session_id, Mode mode, std::int64_t started_at) {
    return store.insert_session(session_id, mode, started_at);
}

Result<void> Recorder::record_frame(std::int64_t frame_id, std::string_view session_id, std::int64_t shown_at,
                                    const Latent& latent, const FrameFeatures& features, Mode mode) {
    return store.insert_frame(frame_id, session_id, shown_at, latent, features, mode);
}

Result<void> Recorder::record_event(std::string_view session_id, std::int64_t frame_id, std::int64_t ts,
                                    std::string_view kind, std::int64_t rt_ms) {
    return store.insert_event(session_id, frame_id, ts, kind, rt_ms);
}

Result<void> Recorder::record_session_end(std::int64_t ended_at, std::string_view session_id) {
    return store.end_session(ended_at, session_id);
}

Result<void> Recorder::record_artefacts(const std::optional<Key>& key, const RewardModel& reward_model,
                                        const SignatureBook& signature_book, std::uint64_t book_revision,
                                        const Calibration& calibration) {
    if (!key) return fail("encryption unavailable");
    const bool book_stored = stored_book_revision == book_revision;
    auto saved = save_artefacts(store, *key, reward_model, book_stored ? nullptr : &signature_book, calibration);
    if (saved) stored_book_revision = book_revision;
    return saved;
}

namespace {

// Consent is withdrawn: the store goes back to rest.
void end_recording(Storage& storage) {
    if (!storage.recorder) return;
    storage.idle_store.emplace(std::move(storage.recorder->store));
    storage.recorder.reset();
}

}  // namespace

void begin_recording(Storage& storage) {
    end_recording(storage);
    if (!storage.idle_store) return;
    storage.recorder.emplace(Recorder{std::move(*storage.idle_store), std::nullopt});
    storage.idle_store.reset();
}

Result<void> grant_consent(Storage& storage, std::int64_t now) {
    Store* store = storage.store();
    if (!store) return fail("store unavailable");
    if (auto saved = store->save_consent(true, now); !saved) return saved;
    begin_recording(storage);
    return {};
}

Result<void> withdraw_consent(Storage& storage, std::int64_t now) {
    if (Store* store = storage.store()) {
        if (auto saved = store->save_consent(false, now); !saved) return saved;
    }
    end_recording(storage);
    return {};
}

Result<Deletion> delete_stored_rows(Storage& storage) {
    const bool recording = storage.recorder.has_value();
    end_recording(storage);
    if (!storage.idle_store) return Deletion{};
    auto deleted = delete_local_data(storage.idle_store);
    // A new recorder knows nothing of the book the store holds, so it stores it again.
    if (!deleted && recording) begin_recording(storage);
    return deleted;
}

}  // namespace kova
