// The recorder: the one writer of the App's rows and sealed saves. It holds the store
// while consent is granted; writes that find the database busy (another program holds
// its write lock) wait in its queue, in order, until it lets go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/write_queue.hpp"
#include "common/error.hpp"
#include "store/store.hpp"

namespace kova {

// A waiting write that failed for a reason other than a busy database, and was dropped.
struct FailedWrite {
    // "Could not create session: ", "Could not log frame: ", "Could not log event: ",
    // "Could not persist model artefacts: ", or empty for a session's end.
    std::string_view status_prefix;
    Error error;
};

// What retrying the waiting writes came to.
struct RetryOutcome {
    std::size_t rows_written = 0;
    std::size_t rows_dropped = 0;  // rows that did not fit while the database was busy
    bool emptied = false;          // nothing waits any more
    std::vector<FailedWrite> failures;
};

// Writes the App's sessions, frames, events and sealed artefacts into the store it
// holds. Every write names the session first, then the frame, then the time. A write
// that finds the database busy succeeds all the same: it waits, with every later one,
// for retry_waiting. Only other failures are returned.
class Recorder {
public:
    explicit Recorder(Store store, std::size_t queue_limit = kMaxWaitingRows)
        : store_(std::move(store)), queue_(queue_limit) {}

    Result<void> record_session(std::string_view session_id, std::int64_t started_at, Mode mode);
    Result<void> record_frame(std::string_view session_id, std::int64_t frame_id, std::int64_t shown_at,
                              const Latent& latent, const FrameFeatures& features, Mode mode);
    Result<void> record_event(std::string_view session_id, std::int64_t frame_id, std::int64_t ts, EventKind kind,
                              std::int64_t rt_ms);
    Result<void> record_session_end(std::string_view session_id, std::int64_t ended_at);
    // Seals and stores the three artefacts under `key`, the book only when its revision
    // differs from the one last stored whole (a new recorder knows nothing of what the
    // store holds, so its first save stores the book); "encryption unavailable"
    // without a key.
    Result<void> record_artefacts(const std::optional<Key>& key, const RewardModel& reward_model,
                                  const SignatureBook& signature_book, std::uint64_t book_revision,
                                  const Calibration& calibration);

    // Writes the waiting writes in order until the database is busy again. A write
    // that fails for another reason is dropped and reported; the rest go on.
    RetryOutcome retry_waiting();
    bool writes_wait() const { return !queue_.empty(); }
    // The waiting rows, counting each waiting artefact as a row of its own.
    std::size_t waiting_rows() const { return queue_.stored_rows(); }
    // The status line while writes wait: they are waiting, or the queue is full and
    // newer rows are not kept. Nothing when none waits.
    std::optional<std::string> waiting_status() const;

    Store& store() { return store_; }
    // Ends the recorder, giving its store back; what waits is given up.
    Store release() && { return std::move(store_); }

private:
    Result<void> write_or_wait(waiting::Write write);
    Result<void> perform(const waiting::Write& write);

    Store store_;
    // The book revision last stored whole by this recorder.
    std::optional<std::uint64_t> stored_book_revision_;
    // While any write waits, every new one joins the queue, so that rows reach the store
    // in the order they were made.
    WriteQueue queue_;
};

// The status line once the waiting rows are written.
std::string resumed_status(const RetryOutcome& outcome);

}  // namespace kova
