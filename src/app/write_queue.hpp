// The writes of the App's rows and saves that wait their turn, in the order they were
// made, with their own values and times.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <variant>

#include "features/features.hpp"
#include "identity/identity_types.hpp"
#include "latent/latent.hpp"
#include "protect/protect.hpp"
#include "reward/mode.hpp"
#include "reward/reward_model.hpp"

namespace kova {

// The rows of an hour of answers at one answer a second, each answer a frame row and
// an event row: the most rows that wait for a busy database.
inline constexpr std::size_t kMaxWaitingRows = 7200;

namespace waiting {
struct SessionRow {
    std::string session_id;
    std::int64_t started_at;
    Mode mode;
};
struct FrameRow {
    std::string session_id;
    std::int64_t frame_id;
    std::int64_t shown_at;
    Latent latent;
    FrameFeatures features;
    Mode mode;
};
struct EventRow {
    std::string session_id;
    std::int64_t frame_id;
    std::int64_t ts;
    EventKind kind;
    std::int64_t rt_ms;
};
struct SessionEnd {
    std::string session_id;
    std::int64_t ended_at;
};
// The latest artefacts: a later save replaces a waiting one and goes after the rows
// made since. The book is here only when the stored one is older.
struct Artefacts {
    Key key;
    RewardModel reward_model;
    std::optional<SignatureBook> signature_book;
    std::uint64_t book_revision;
    Calibration calibration;
};
using Write = std::variant<SessionRow, FrameRow, EventRow, SessionEnd, Artefacts>;

// Whether the write is a row of the log (not the artefacts).
bool is_row(const Write& write);
// The stored rows a write makes: one, or one per artefact.
std::size_t rows_of(const Write& write);
}  // namespace waiting

// Writes in the order they were made. At most `limit` rows wait: a row beyond them is
// not kept but counted, and waiting artefacts are replaced by later ones, so the
// counts always match the writes held.
class WriteQueue {
public:
    explicit WriteQueue(std::size_t limit = kMaxWaitingRows) : limit_(limit) {}

    // Puts a write at the end, or drops and counts a row that does not fit beside the
    // `elsewhere` rows taken out of the queue and not yet written.
    void push(waiting::Write write, std::size_t elsewhere = 0);
    // The oldest write; the queue must not be empty.
    const waiting::Write& front() const { return writes_.front(); }
    void pop_front();
    // Takes the oldest write out; the queue must not be empty.
    waiting::Write take_front();
    // Puts a write taken out back at the front: a row as it was, artefacts unless later
    // ones wait (they replace it).
    void put_back(waiting::Write write);

    bool empty() const { return writes_.empty(); }
    // The row writes held (the artefacts not counted).
    std::size_t rows() const { return rows_; }
    // The stored rows the held writes make, counting each artefact as a row of its own.
    std::size_t stored_rows() const;
    // Rows not kept because the queue was full, since the count was last taken.
    std::size_t dropped() const { return dropped_; }
    std::size_t take_dropped();
    // Gives up every write held, and the count of those dropped.
    void clear() {
        writes_.clear();
        rows_ = 0;
        dropped_ = 0;
    }

private:
    std::deque<waiting::Write> writes_;
    std::size_t rows_ = 0;
    std::size_t dropped_ = 0;
    std::size_t limit_;
};

}  // namespace kova
