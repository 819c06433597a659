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

std::string rows_are(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + (count == 1 ? one : many);
}

}  // namespace

Result<void> Recorder::perform(const waiting::Write& write) {
    return std::visit(
        Overloaded{
            [&](const waiting::SessionRow& row) {
                return store_.insert_session(row.session_id, row.started_at, row.mode);
            },
            [&](const waiting::FrameRow& row) {
                return store_.insert_frame(row.session_id, row.frame_id, row.shown_at, row.latent, row.features,
                                           row.mode);
            },
            [&](const waiting::EventRow& row) {
                return store_.insert_event(row.session_id, row.frame_id, row.ts, row.kind, row.rt_ms);
            },
            [&](const waiting::SessionEnd& row) { return store_.end_session(row.session_id, row.ended_at); },
            [&](const waiting::Artefacts& a) {
                auto saved = save_artefacts(store_, a.key, a.reward_model,
                                            a.signature_book ? &*a.signature_book : nullptr, a.calibration);
                if (saved) stored_book_revision_ = a.book_revision;
                return saved;
            },
        },
        write);
}

// Writes now, or waits behind the writes already waiting; a write that finds the
// database busy waits too.
Result<void> Recorder::write_or_wait(waiting::Write write) {
    if (queue_.empty()) {
        auto written = perform(write);
        if (written || written.error().kind != ErrorKind::busy) return written;
    }
    queue_.push(std::move(write));
    return {};
}

Result<void> Recorder::record_session(std::string_view session_id, std::int64_t started_at, Mode mode) {
    return write_or_wait(waiting::SessionRow{std::string(session_id), started_at, mode});
}

Result<void> Recorder::record_frame(std::string_view session_id, std::int64_t frame_id, std::int64_t shown_at,
                                    const Latent& latent, const FrameFeatures& features, Mode mode) {
    return write_or_wait(waiting::FrameRow{std::string(session_id), frame_id, shown_at, latent, features, mode});
}

Result<void> Recorder::record_event(std::string_view session_id, std::int64_t frame_id, std::int64_t ts,
                                    EventKind kind, std::int64_t rt_ms) {
    return write_or_wait(waiting::EventRow{std::string(session_id), frame_id, ts, kind, rt_ms});
}

Result<void> Recorder::record_session_end(std::string_view session_id, std::int64_t ended_at) {
    return write_or_wait(waiting::SessionEnd{std::string(session_id), ended_at});
}

Result<void> Recorder::record_artefacts(const std::optional<Key>& key, const RewardModel& reward_model,
                                        const SignatureBook& signature_book, std::uint64_t book_revision,
                                        const Calibration& calibration) {
    if (!key) return fail("encryption unavailable");
    const bool book_stored = stored_book_revision_ == book_revision;
    // Waiting artefacts are the latest ones; the book goes with them until it is stored.
    return write_or_wait(waiting::Artefacts{*key, reward_model,
                                            book_stored ? std::nullopt : std::optional<SignatureBook>(signature_book),
                                            book_revision, calibration});
}

RetryOutcome Recorder::retry_waiting() {
    // Tried at every update while writes wait: a try that finds the database still held
    // gives up at once instead of waiting out the busy timeout, so the picture keeps its
    // pace for as long as another program holds the database.
    store_.wait_when_busy(false);
    struct WaitAgain {
        Store& store;
        ~WaitAgain() { store.wait_when_busy(true); }
    } wait_again{store_};
    RetryOutcome outcome;
    while (!queue_.empty()) {
        const waiting::Write& write = queue_.front();
        auto written = perform(write);
        if (!written && written.error().kind == ErrorKind::busy) return outcome;
        if (written) {
            outcome.rows_written += waiting::rows_of(write);
        } else {
            outcome.failures.push_back(FailedWrite{status_prefix(write), std::move(written.error())});
        }
        queue_.pop_front();
    }
    outcome.rows_dropped = queue_.take_dropped();
    outcome.emptied = true;
    return outcome;
}

std::optional<std::string> Recorder::waiting_status() const {
    if (queue_.empty()) return std::nullopt;
    const std::string waiting = rows_are(waiting_rows(), " row is waiting", " rows are waiting");
    if (queue_.dropped() > 0) {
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

}  // namespace kova
