// The writer: a thread of its own that holds the store while consent is granted and
// writes the recorder's rows and sealed saves into it, in the order they were handed
// over, so that the GUI thread never waits on the disk for them. What came of the
// writes returns to the GUI thread as values, collected at each update.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/write_queue.hpp"
#include "common/error.hpp"
#include "store/store.hpp"

namespace kova {

// A write that failed for a reason other than a busy database, and was dropped.
// The status line's start for a copy of the write-ahead log that failed.
inline constexpr std::string_view kCopyFailurePrefix =
    "The write-ahead log could not be copied into the database, so it keeps growing: ";

struct FailedWrite {
    // "Could not create session: ", "Could not log frame: ", "Could not log event: ",
    // "Could not persist model artefacts: ", kCopyFailurePrefix, or empty for a
    // session's end.
    std::string_view status_prefix;
    Error error;
    // The session of a failed session or frame row, and the frame of a failed frame
    // row: the App hands them again.
    std::optional<std::string> session_id;
    std::optional<std::int64_t> frame_id;
};

// What the writes waiting for a busy database came to once it let go.
struct RetryOutcome {
    std::size_t rows_written = 0;
    std::size_t rows_dropped = 0;  // rows that did not fit while the database was busy
};

// What came of the writes since the last report.
struct WriterReport {
    // Writes that failed otherwise than busy, in the order they were made.
    std::vector<FailedWrite> failures;
    // The database let go and everything that waited for it is written.
    std::optional<RetryOutcome> resumed;
    // Writes wait for a busy database now: how many stored rows wait, and whether newer
    // rows are no longer kept.
    bool busy = false;
    std::size_t waiting_rows = 0;
    bool dropping = false;
};

class Writer {
public:
    // Starts the thread, which holds `store` from now on. At most `queue_limit` rows
    // wait for a busy database. A writer made `held` writes nothing until release():
    // the writes handed over meanwhile wait in order (for a database still being
    // checked).
    Writer(Store store, std::size_t queue_limit, bool held = false);
    void release();
    // Finishes as finish() does, keeping the store.
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Hands a write over; it is made after every write handed before it. Returns at
    // once.
    void hand(waiting::Write write);
    // Asks for the write-ahead log to be copied into the database once it holds
    // `min_frames` frames, when no write waits. Returns at once.
    void ask_log_copy(int min_frames);
    // The book revision this writer last stored whole.
    std::optional<std::uint64_t> stored_book_revision() const;
    // The stored rows that wait to be written now (after settle: those that wait for a
    // busy database).
    std::size_t waiting_rows() const;

    // What came of the writes since the last report.
    WriterReport collect();
    // Waits until every write handed over is made, or the database is busy.
    void settle();
    // The store, for the calling thread alone: the writer waits between two writes
    // until the next call of any other operation of this writer.
    Store& borrow_store();
    // Makes what waits in order, giving up at the first write that finds the database
    // busy, stops the thread and gives the store back.
    Store finish();
    // Gives up what waits, lets the write under way end, stops the thread and gives the
    // store back.
    Store abandon();

private:
    void run();
    // Puts a write that found the database busy back at the front.
    void put_back(waiting::Write write);
    void give_back_store();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    WriteQueue queue_;
    // The write being made, outside the queue while its statement runs.
    std::optional<waiting::Write> in_flight_;
    bool working_ = false;  // the thread is using the store
    bool lent_ = false;     // the store is lent to the calling thread
    bool held_ = false;     // nothing is written until release()
    enum class Stop { running, finish } stop_ = Stop::running;
    std::optional<int> log_copy_over_;
    bool busy_ = false;
    std::uint64_t busy_tries_ = 0;  // writes that found the database busy
    std::size_t written_while_busy_ = 0;
    std::vector<FailedWrite> failures_;
    std::optional<RetryOutcome> resumed_;
    // A session whose row failed: its frame rows are not written until its row is.
    std::optional<std::string> failed_session_;
    std::optional<std::uint64_t> stored_book_revision_;
    Store store_;
    std::thread thread_;  // last: it starts once everything above is made
};

}  // namespace kova
