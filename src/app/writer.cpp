/*
 * Runs one thread that takes queued writes one at a time, makes each against the store and keeps
 * the outcome until collect() fetches it. mutex_ guards the shared state; run() lets go of it
 * while it uses the store, and working_ then tells the other side to keep away. changed_ carries
 * news both ways, so each waiter checks its own condition again. A write that meets a busy
 * database returns to the front of the queue, while one that fails otherwise is dropped and
 * reported.
 */
#include "app/writer.hpp"

#include <utility>
#include <variant>

#include "platform/threads.hpp"
#include "store/artefacts.hpp"

namespace kova {

namespace {

// Joins several lambdas into one visitor. An alternative of Write that no lambda accepts stops the
// build, so a new kind of write cannot be forgotten here.
template <class... Ways>
struct Overloaded : Ways... {
    using Ways::operator()...;
};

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

Result<void> perform(Store& store, const waiting::Write& write) {
    return std::visit(
        Overloaded{
            [&](const waiting::SessionRow& row) {
                return store.insert_session(row.session_id, row.started_at, row.mode);
            },
            [&](const waiting::FrameRow& row) {
                return store.insert_frame(row.session_id, row.frame_id, row.shown_at, row.latent, row.features,
                                          row.mode);
            },
            [&](const waiting::EventRow& row) {
                return store.insert_event(row.session_id, row.frame_id, row.ts, row.kind, row.rt_ms);
            },
            [&](const waiting::SessionEnd& row) { return store.end_session(row.session_id, row.ended_at); },
            [&](const waiting::Artefacts& a) {
                return save_artefacts(store, a.key, a.reward_model, a.signature_book ? &*a.signature_book : nullptr,
                                      a.calibration);
            },
        },
        write);
}

// Only session and frame rows carry ids into the report; for the other writes both stay empty.
FailedWrite failure_of(const waiting::Write& write, Error error) {
    FailedWrite failed{status_prefix(write), std::move(error), std::nullopt, std::nullopt};
    if (const auto* row = std::get_if<waiting::SessionRow>(&write)) failed.session_id = row->session_id;
    if (const auto* row = std::get_if<waiting::FrameRow>(&write)) {
        failed.session_id = row->session_id;
        failed.frame_id = row->frame_id;
    }
    return failed;
}

}  // namespace

Writer::Writer(Store store, std::size_t queue_limit, bool held)
    : queue_(queue_limit), held_(held), store_(std::move(store)), thread_([this] { run(); }) {}

void Writer::release() {
    {
        std::lock_guard lock(mutex_);
        held_ = false;
    }
    changed_.notify_all();
}

Writer::~Writer() {
    {
        std::lock_guard lock(mutex_);
        give_back_store();
        if (stop_ == Stop::running) stop_ = Stop::finish;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

// Ends a loan, if there is one, and wakes the thread. The caller must hold mutex_, and a reference
// from borrow_store() must not be used afterwards.
void Writer::give_back_store() {
    if (!lent_) return;
    lent_ = false;
    changed_.notify_all();
}

void Writer::hand(waiting::Write write) {
    {
        std::lock_guard lock(mutex_);
        give_back_store();
        // The row being written has left the queue but may come back, so it still takes a place.
        // With a limit of 7200, 7199 queued rows and one in flight, a new row is dropped.
        const std::size_t elsewhere = in_flight_ && waiting::is_row(*in_flight_) ? 1 : 0;
        queue_.push(std::move(write), elsewhere);
    }
    changed_.notify_all();
}

void Writer::ask_log_copy(int min_frames) {
    {
        std::lock_guard lock(mutex_);
        give_back_store();
        log_copy_over_ = min_frames;
    }
    changed_.notify_all();
}

std::optional<std::uint64_t> Writer::stored_book_revision() const {
    std::lock_guard lock(mutex_);
    return stored_book_revision_;
}

std::size_t Writer::waiting_rows() const {
    std::lock_guard lock(mutex_);
    // The write in flight is outside the queue, so it is added here; otherwise the count would dip
    // during each attempt.
    return queue_.stored_rows() + (in_flight_ ? waiting::rows_of(*in_flight_) : 0);
}

WriterReport Writer::collect() {
    std::lock_guard lock(mutex_);
    give_back_store();
    WriterReport report;
    report.failures = std::exchange(failures_, {});
    report.resumed = std::exchange(resumed_, std::nullopt);
    report.busy = busy_;
    if (busy_) {
        report.waiting_rows = queue_.stored_rows() + (in_flight_ ? waiting::rows_of(*in_flight_) : 0);
        // Only looks at the dropped count: run() takes it for the closing RetryOutcome, and
        // resetting it here would lose rows from that total.
        report.dropping = queue_.dropped() > 0;
    }
    return report;
}

void Writer::settle() {
    std::unique_lock lock(mutex_);
    give_back_store();
    // A database found busy before this call may have been let go since: only a try
    // made after it counts.
    const std::uint64_t tries = busy_tries_;
    changed_.wait(lock, [&] {
        // A held writer makes no progress, so waiting for it would not end. The pending log copy
        // counts as work too.
        return held_ || busy_tries_ > tries || (queue_.empty() && !working_ && !log_copy_over_);
    });
}

Store& Writer::borrow_store() {
    std::unique_lock lock(mutex_);
    // Set before the wait, so that the thread cannot start another write between the end of the
    // current one and the return of the store.
    lent_ = true;
    changed_.wait(lock, [&] { return !working_; });
    return store_;
}

Store Writer::finish() {
    {
        std::lock_guard lock(mutex_);
        give_back_store();
        stop_ = Stop::finish;
    }
    changed_.notify_all();
    // The thread may be using store_ until it ends, so the join must come before the move.
    if (thread_.joinable()) thread_.join();
    return std::move(store_);
}

Store Writer::abandon() {
    {
        std::lock_guard lock(mutex_);
        give_back_store();
        // Clearing first leaves at most the write in flight. If that one finds the database busy
        // it goes back into the queue, and run() stops there.
        queue_.clear();
        log_copy_over_.reset();
        stop_ = Stop::finish;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    return std::move(store_);
}

void Writer::put_back(waiting::Write write) {
    // Counting starts with the first busy try of a spell. Later busy tries in the same spell keep
    // the rows already written since then.
    if (!busy_) {
        busy_ = true;
        written_while_busy_ = 0;
    }
    queue_.put_back(std::move(write));
}

void Writer::run() {
    // The writes' own work (besides waiting for the disk) takes idle time, not a frame's.
    platform::lower_this_thread_priority();
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [&] {
            // The stop is tested first, so that a held writer can still be ended.
            return stop_ != Stop::running || (!lent_ && !held_ && (!queue_.empty() || log_copy_over_));
        });
        if (stop_ == Stop::finish && queue_.empty()) break;
        if (lent_) continue;  // finishing waits for the store to come back
        if (held_) break;     // finishing while held writes nothing: the writes are given up
        if (queue_.empty()) {
            // Reached only with an empty queue, so waiting writes go before a log copy. The
            // request is cleared before the lock is released, so one made during the copy is kept
            // for another round.
            const int min_frames = *std::exchange(log_copy_over_, std::nullopt);
            working_ = true;
            lock.unlock();
            // A failed copy leaves the log as it was; a later one tries again, and the
            // viewer is told once that the log keeps growing.
            (void)store_.checkpoint_when_over(min_frames);
            const std::optional<std::string> copy_failure = store_.unreported_copy_failure();
            lock.lock();
            if (copy_failure) failures_.push_back(FailedWrite{kCopyFailurePrefix, Error::of(*copy_failure), {}, {}});
            working_ = false;
            changed_.notify_all();
            continue;
        }
        in_flight_ = queue_.take_front();
        const waiting::Write& write = *in_flight_;
        // The rows of a session whose row could not be written wait for it to be.
        const auto* frame = std::get_if<waiting::FrameRow>(&write);
        if (frame && failed_session_ == frame->session_id) {
            in_flight_.reset();
            changed_.notify_all();
            continue;
        }
        working_ = true;
        lock.unlock();
        // Made without the lock, so hand() can queue more meanwhile. in_flight_ stays set until
        // the outcome is handled, because `write` refers into it.
        auto written = perform(store_, write);
        lock.lock();
        working_ = false;
        if (!written && written.error().kind == ErrorKind::busy) {
            ++busy_tries_;
            // Back at the front, the write is tried again before all later ones, which keeps the
            // order.
            put_back(std::move(*in_flight_));
            in_flight_.reset();
            changed_.notify_all();
            if (stop_ == Stop::finish) break;  // the last tries give up while it stays busy
            continue;
        }
        if (written) {
            // Counts stored rows, so an artefacts write with its book adds 3 where a frame adds 1.
            if (busy_) written_while_busy_ += waiting::rows_of(write);
            if (const auto* artefacts = std::get_if<waiting::Artefacts>(&write)) {
                stored_book_revision_ = artefacts->book_revision;
            }
            if (const auto* session = std::get_if<waiting::SessionRow>(&write)) {
                // The session's row is in now, so its later frames are written again.
                if (failed_session_ == session->session_id) failed_session_.reset();
            }
        } else {
            if (const auto* session = std::get_if<waiting::SessionRow>(&write)) failed_session_ = session->session_id;
            failures_.push_back(failure_of(write, std::move(written.error())));
        }
        in_flight_.reset();
        // The busy spell ends when the queue runs empty, not at the first success. If 40 rows were
        // written since it began and 5 did not fit, the outcome is {40, 5}.
        if (queue_.empty() && busy_) {
            busy_ = false;
            resumed_ = RetryOutcome{written_while_busy_, queue_.take_dropped()};
        }
        changed_.notify_all();
    }
    // Wakes anyone still waiting on the thread as it ends.
    working_ = false;
    changed_.notify_all();
}

}  // namespace kova
