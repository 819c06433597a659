#include "app/recorder.hpp"

#include <string>
#include <utility>

#include "store/artefacts.hpp"

namespace kova {

namespace {

template <class... Ways>
struct Overloaded : Ways... {
    using Ways::operator()...;
};

bool is_row(const waiting::Write& write) { return !std::holds_alternative<waiting::Artefacts>(write); }

// The stored rows a waiting write makes: one, or one per artefact.
std::size_t rows_of(const waiting::Write& write) {
    if (const auto* artefacts = std::get_if<waiting::Artefacts>(&write)) return artefacts->signature_book ? 3 : 2;
    return 1;
}

// Puts a write at the end of the queue. A row that does not fit is dropped and
// counted; the artefacts replace any waiting ones.
void enqueue(WriteQueue& queue, waiting::Write write) {
    if (!is_row(write)) {
        std::erase_if(queue.writes, [](const waiting::Write& each) { return !is_row(each); });
    } else if (queue.rows >= queue.limit) {
        ++queue.dropped;
        return;
    } else {
        ++queue.rows;
    }
    queue.writes.push_back(std::move(write));
}

Result<void> save(Recorder& recorder, const Key& key, const RewardModel& reward_model,
                  const SignatureBook* signature_book, std::uint64_t book_revision, const Calibration& calibration) {
    auto saved = save_artefacts(recorder.store, key, reward_model, signature_book, calibration);
    if (saved) recorder.stored_book_revision = book_revision;
    return saved;
}

Result<void> perform(Recorder& recorder, const waiting::Write& write) {
    Store& store = recorder.store;
    return std::visit(
        Overloaded{
            [&](const waiting::SessionRow& row) { return store.insert_session(row.session_id, row.mode, row.started_at); },
            [&](const waiting::FrameRow& row) {
                return store.insert_frame(row.frame_id, row.session_id, row.shown_at, row.latent, row.features,
                                          row.mode);
            },
            [&](const waiting::EventRow& row) {
                return store.insert_event(row.session_id, row.frame_id, row.ts, row.kind, row.rt_ms);
            },
            [&](const waiting::SessionEnd& row) { return store.end_session(row.ended_at, row.session_id); },
            [&](const waiting::Artefacts& a) {
                return save(recorder, a.key, a.reward_model, a.signature_book ? &*a.signature_book : nullptr,
                            a.book_revision, a.calibration);
            },
        },
        write);
}

std::string_view status_prefix(const waiting::Write& write) {
    return std::visit(Overloaded{
                          [](const waiting::SessionRow&) { return std::string_view("Could not create session: "); },
                          [](const waiting::FrameRow&) { return std::string_view("Could not log frame: "); },
                          [](const waiting::EventRow&) { return std::string_view("Could not log event: "); },
                          [](const waiting::SessionEnd&) { return std::string_view(); },
                          [](const waiting::Artefacts&) {
                              return std::string_view("Could not persist model artefacts: ");
                          },
                      },
                      write);
}

// Writes now, or waits behind the writes already waiting; a write that finds the
// database busy waits too.
Result<void> write_or_wait(Recorder& recorder, waiting::Write write) {
    if (recorder.queue.writes.empty()) {
        auto written = perform(recorder, write);
        if (written || written.error().kind != ErrorKind::busy) return written;
    }
    enqueue(recorder.queue, std::move(write));
    return {};
}

std::string rows_are(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + (count == 1 ? one : many);
}

}  // namespace

Result<void> Recorder::record_session(std::string_view session_id, Mode mode, std::int64_t started_at) {
    return write_or_wait(*this, waiting::SessionRow{std::string(session_id), mode, started_at});
}

Result<void> Recorder::record_frame(std::int64_t frame_id, std::string_view session_id, std::int64_t shown_at,
                                    const Latent& latent, const FrameFeatures& features, Mode mode) {
    return write_or_wait(*this, waiting::FrameRow{frame_id, std::string(session_id), shown_at, latent, features, mode});
}

Result<void> Recorder::record_event(std::string_view session_id, std::int64_t frame_id, std::int64_t ts,
                                    std::string_view kind, std::int64_t rt_ms) {
    return write_or_wait(*this, waiting::EventRow{std::string(session_id), frame_id, ts, std::string(kind), rt_ms});
}

Result<void> Recorder::record_session_end(std::int64_t ended_at, std::string_view session_id) {
    return write_or_wait(*this, waiting::SessionEnd{ended_at, std::string(session_id)});
}

Result<void> Recorder::record_artefacts(const std::optional<Key>& key, const RewardModel& reward_model,
                                        const SignatureBook& signature_book, std::uint64_t book_revision,
                                        const Calibration& calibration) {
    if (!key) return fail("encryption unavailable");
    const bool book_stored = stored_book_revision == book_revision;
    if (queue.writes.empty()) {
        auto saved = save(*this, *key, reward_model, book_stored ? nullptr : &signature_book, book_revision, calibration);
        if (saved || saved.error().kind != ErrorKind::busy) return saved;
    }
    // Waiting artefacts are the latest ones; the book goes with them until it is stored.
    enqueue(queue, waiting::Artefacts{*key, reward_model,
                                      book_stored ? std::nullopt : std::optional<SignatureBook>(signature_book),
                                      book_revision, calibration});
    return {};
}

RetryOutcome Recorder::retry_waiting() {
    // Tried at every update while writes wait: a try that finds the database still held
    // gives up at once instead of waiting out the busy timeout, so the picture keeps its
    // pace for as long as another program holds the database.
    store.wait_when_busy(false);
    struct WaitAgain {
        Store& store;
        ~WaitAgain() { store.wait_when_busy(true); }
    } wait_again{store};
    RetryOutcome outcome;
    while (!queue.writes.empty()) {
        const waiting::Write& write = queue.writes.front();
        auto written = perform(*this, write);
        if (!written && written.error().kind == ErrorKind::busy) return outcome;
        if (written) {
            outcome.rows_written += rows_of(write);
        } else {
            outcome.failures.push_back(FailedWrite{status_prefix(write), std::move(written.error())});
        }
        if (is_row(write)) --queue.rows;
        queue.writes.pop_front();
    }
    outcome.rows_dropped = std::exchange(queue.dropped, 0);
    outcome.emptied = true;
    return outcome;
}

std::size_t Recorder::waiting_rows() const {
    std::size_t rows = 0;
    for (const auto& write : queue.writes) rows += rows_of(write);
    return rows;
}

std::optional<std::string> waiting_status(const Recorder& recorder) {
    if (recorder.queue.writes.empty()) return std::nullopt;
    const std::string waiting = rows_are(recorder.waiting_rows(), " row is waiting", " rows are waiting");
    if (recorder.queue.dropped > 0) {
        return "The database is busy in another program and logging has stopped: " + waiting +
               " to be written, and newer rows are not kept.";
    }
    return "The database is busy in another program; " + waiting + " to be written.";
}

std::string resumed_status(const RetryOutcome& outcome) {
    std::string status =
        "Logging resumed: " + rows_are(outcome.rows_written, " waiting row was written", " waiting rows were written");
    if (outcome.rows_dropped > 0) {
        status += "; " + rows_are(outcome.rows_dropped, " newer row was", " newer rows were") +
                  " lost while logging had stopped";
    }
    return status + ".";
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
    storage.recorder.emplace(Recorder{std::move(*storage.idle_store), std::nullopt, WriteQueue{}});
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
    // The waiting rows go with the deletion when it succeeds, and wait on, in their
    // order, when it does not.
    std::optional<Recorder> recording;
    if (storage.recorder) {
        recording.emplace(std::move(*storage.recorder));
        storage.recorder.reset();
        storage.idle_store.emplace(std::move(recording->store));
    }
    if (!storage.idle_store) return Deletion{};
    auto deleted = delete_local_data(storage.idle_store);
    if (!deleted) {
        if (recording && storage.idle_store) {
            recording->store = std::move(*storage.idle_store);
            storage.idle_store.reset();
            storage.recorder.emplace(std::move(*recording));
        }
        return deleted;
    }
    if (recording) deleted->waiting_rows_discarded = recording->waiting_rows();
    return deleted;
}

}  // namespace kova
