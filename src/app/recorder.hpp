// The recorder: the one writer of the App's rows and sealed saves, present while
// consent is granted. It hands each write, with the values computed on the GUI thread,
// to its writer thread (app/writer.hpp), which holds the store meanwhile, and never
// waits on the disk. Writes that find the database busy (another program holds its
// write lock) wait in the writer's queue, in order, until it lets go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/write_queue.hpp"
#include "app/writer.hpp"
#include "common/error.hpp"
#include "store/store.hpp"

namespace kova {

// Writes the App's sessions, frames, events and sealed artefacts. Every write names
// the session first, then the frame, then the time. What came of them is collected by
// report().
class Recorder {
public:
    // A recorder made `held` writes nothing until release() (see Writer).
    explicit Recorder(Store store, std::size_t queue_limit = kMaxWaitingRows, bool held = false)
        : writer_(std::move(store), queue_limit, held) {}
    void release() { writer_.release(); }

    void record_session(std::string_view session_id, std::int64_t started_at, Mode mode);
    void record_frame(std::string_view session_id, std::int64_t frame_id, std::int64_t shown_at, const Latent& latent,
                      const FrameFeatures& features, Mode mode);
    void record_event(std::string_view session_id, std::int64_t frame_id, std::int64_t ts, EventKind kind,
                      std::int64_t rt_ms);
    void record_session_end(std::string_view session_id, std::int64_t ended_at);
    // Seals and stores the three artefacts under `key`, the book unless this recorder
    // has stored the book of `book_revision` already (a new recorder knows nothing of
    // what the store holds, so its first save stores the book); "encryption
    // unavailable" at once without a key.
    Result<void> record_artefacts(const std::optional<Key>& key, const RewardModel& reward_model,
                                  const SignatureBook& signature_book, std::uint64_t book_revision,
                                  const Calibration& calibration);
    // Has the write-ahead log copied into the database once it holds `min_frames`
    // frames, when no write waits.
    void keep_log_short(int min_frames) { writer_.ask_log_copy(min_frames); }

    // What came of the writes since the last report.
    WriterReport report() { return writer_.collect(); }
    // Waits until every write handed over is made, or the database is busy.
    void settle() { writer_.settle(); }
    // The stored rows that wait for a busy database now.
    std::size_t waiting_rows() const { return writer_.waiting_rows(); }
    // The store, for the GUI thread alone until the next call of another operation.
    Store& store() { return writer_.borrow_store(); }
    // Ends the recorder: what waits is written, giving up at the first write that finds
    // the database busy, and the store comes back.
    Store finish() && { return writer_.finish(); }
    // Ends the recorder, giving up what waits (the write under way ends first), and
    // gives the store back.
    Store abandon() && { return writer_.abandon(); }

private:
    Writer writer_;
};

// The status line while writes wait for a busy database: they are waiting, or the
// queue is full and newer rows are not kept.
std::string waiting_status(const WriterReport& report);
// The status line once the waiting rows are written.
std::string resumed_status(const RetryOutcome& outcome);

}  // namespace kova
