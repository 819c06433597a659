/*
 * Turns each recording call into a self-contained row and hands it to the writer, so the caller
 * goes on without waiting for the database. Rows are handed over in the order of the calls, which
 * is why a session must be recorded before its frames and events. The status texts at the end put
 * the writer's counts into words for the viewer.
 */
#include "app/recorder.hpp"

#include <string>
#include <utility>

namespace kova {

namespace {

// Both endings carry their own leading space and verb. Only a count of 1 takes the singular, so 0
// reads as a plural.
std::string rows_are(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + (count == 1 ? one : many);
}

}  // namespace

void Recorder::record_session(std::string_view session_id, std::int64_t started_at, Mode mode) {
    // The id is copied into an owned string because the row can outlive the text that the caller's
    // view points to.
    writer_.hand(waiting::SessionRow{std::string(session_id), started_at, mode});
}

void Recorder::record_frame(std::string_view session_id, std::int64_t frame_id, std::int64_t shown_at,
                            const Latent& latent, const FrameFeatures& features, Mode mode) {
    writer_.hand(waiting::FrameRow{std::string(session_id), frame_id, shown_at, latent, features, mode});
}

void Recorder::record_event(std::string_view session_id, std::int64_t frame_id, std::int64_t ts, EventKind kind,
                            std::int64_t rt_ms) {
    writer_.hand(waiting::EventRow{std::string(session_id), frame_id, ts, kind, rt_ms});
}

void Recorder::record_session_end(std::string_view session_id, std::int64_t ended_at) {
    writer_.hand(waiting::SessionEnd{std::string(session_id), ended_at});
}

Result<void> Recorder::record_artefacts(const std::optional<Key>& key, const RewardModel& reward_model,
                                        const SignatureBook& signature_book, std::uint64_t book_revision,
                                        const Calibration& calibration) {
    // Without a key nothing is queued, and the caller learns of it at once.
    if (!key) return fail("encryption unavailable");
    // If revision 7 is stored and the book is still at 7, the row carries no book; at 8 it carries
    // a copy.
    const bool book_stored = writer_.stored_book_revision() == book_revision;
    writer_.hand(waiting::Artefacts{*key, reward_model,
                                    book_stored ? std::nullopt : std::optional<SignatureBook>(signature_book),
                                    book_revision, calibration});
    return {};
}

std::string waiting_status(const WriterReport& report) {
    const std::string waiting = rows_are(report.waiting_rows, " row is waiting", " rows are waiting");
    if (report.dropping) {
        return "The database is busy in another program and logging has stopped: " + waiting +
               " to be written, and newer rows are not kept.";
    }
    return "The database is busy in another program; " + waiting + " to be written.";
}

std::string resumed_status(const RetryOutcome& outcome) {
    std::string status =
        "Logging resumed: " + rows_are(outcome.rows_written, " waiting row was written", " waiting rows were written");
    // With 3 rows written and 1 dropped, the text reads "Logging resumed: 3 waiting rows were
    // written; 1 newer row was lost while logging had stopped."
    if (outcome.rows_dropped > 0) {
        status += "; " + rows_are(outcome.rows_dropped, " newer row was", " newer rows were") +
                  " lost while logging had stopped";
    }
    return status + ".";
}

}  // namespace kova
