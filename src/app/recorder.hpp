// The App's storage: the data folder, its lock, the artefact key, the store, and the
// recorder, the one writer of the App's rows, which exists exactly while consent is
// granted and a store is present.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/error.hpp"
#include "features/features.hpp"
#include "identity/identity_types.hpp"
#include "latent/latent.hpp"
#include "platform/files.hpp"
#include "protect/protect.hpp"
#include "reward/mode.hpp"
#include "reward/reward_model.hpp"
#include "store/store.hpp"

namespace kova {

// The rows of an hour of answers at one answer a second, each answer a frame row and
// an event row: the most rows a recorder keeps waiting for a busy database.
inline constexpr std::size_t kMaxWaitingRows = 7200;

// Writes that found the database busy (another program holds its write lock), kept in
// the order they were made, with their own values and times, until it lets go.
namespace waiting {
struct SessionRow {
    std::string session_id;
    Mode mode;
    std::int64_t started_at;
};
struct FrameRow {
    std::int64_t frame_id;
    std::string session_id;
    std::int64_t shown_at;
    Latent latent;
    FrameFeatures features;
    Mode mode;
};
struct EventRow {
    std::string session_id;
    std::int64_t frame_id;
    std::int64_t ts;
    std::string kind;
    std::int64_t rt_ms;
};
struct SessionEnd {
    std::int64_t ended_at;
    std::string session_id;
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
}  // namespace waiting

struct WriteQueue {
    std::deque<waiting::Write> writes;
    std::size_t rows = 0;      // the writes that are rows of the log (not the artefacts)
    std::size_t dropped = 0;   // rows not kept because the queue was full
    std::size_t limit = kMaxWaitingRows;
};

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
// holds. It is made from the store when consent is granted and gives the store back
// when consent is withdrawn, so a recorder exists exactly while consent is granted
// and a store is present, and a caller that has one needs to ask neither.
struct Recorder {
    Store store;
    // The book revision last stored whole by this recorder. A new recorder knows
    // nothing of what the store holds, so its first save stores the book.
    std::optional<std::uint64_t> stored_book_revision;
    // Writes waiting for a busy database. While any wait, every new write joins them,
    // so that rows reach the store in the order they were made.
    WriteQueue queue{};

    Result<void> record_session(std::string_view session_id, Mode mode, std::int64_t started_at);
    Result<void> record_frame(std::int64_t frame_id, std::string_view session_id, std::int64_t shown_at,
                              const Latent& latent, const FrameFeatures& features, Mode mode);
    // An answer ("like", "skip", "timeout") or a mode switch (the mode's stored name).
    Result<void> record_event(std::string_view session_id, std::int64_t frame_id, std::int64_t ts,
                              std::string_view kind, std::int64_t rt_ms);
    Result<void> record_session_end(std::int64_t ended_at, std::string_view session_id);
    // Seals and stores the three artefacts under `key`, the book only when its revision
    // differs from the one last stored whole; "encryption unavailable" without a key.
    Result<void> record_artefacts(const std::optional<Key>& key, const RewardModel& reward_model,
                                  const SignatureBook& signature_book, std::uint64_t book_revision,
                                  const Calibration& calibration);
    // Each record_ call above that finds the database busy succeeds all the same: its
    // write waits, with every later one, for retry_waiting. Only other failures are
    // returned.

    // Writes the waiting writes in order until the database is busy again. A write
    // that fails for another reason is dropped and reported; the rest go on.
    RetryOutcome retry_waiting();
    // The waiting rows, counting each waiting artefact as a row of its own.
    std::size_t waiting_rows() const;
};

// The status line while writes wait: they are waiting, or the queue is full and newer
// rows are not kept. Nothing when none waits.
std::optional<std::string> waiting_status(const Recorder& recorder);
// The status line once the waiting rows are written.
std::string resumed_status(const RetryOutcome& outcome);

// Which rows of the running session the store holds: its sessions row, and the frame
// row written last for it. A new session or frame is not named here, so it starts
// unwritten; a pause keeps this, so granting consent again writes no row twice.
struct SessionRows {
    std::optional<std::string> session_id;
    std::optional<std::int64_t> frame_id;
};

struct Storage {
    // The data folder as the system names it, shown in the status bar.
    std::filesystem::path data_dir;
    // Its real place, with the links on the way to it resolved once at start-up: every
    // file of the data folder is reached through this, so the lock, the database and the
    // key stay in one folder for the whole run whatever happens to the links.
    std::filesystem::path real_data_dir;
    // The exclusive lock on kova.lock: one writer per data folder. Without it (another
    // window holds it) the run has neither store nor key.
    platform::FileLock data_dir_lock;
    std::optional<Key> store_key;
    // The store, when it opened at start-up: here while consent is withheld, held by
    // the recorder while it is granted.
    std::optional<Store> idle_store;
    std::optional<Recorder> recorder;
    SessionRows written;

    // Where the data folder's files are: its real place once start-up has found it.
    const std::filesystem::path& folder() const { return real_data_dir.empty() ? data_dir : real_data_dir; }
    // The store wherever it is held; nothing when it did not open.
    Store* store() { return recorder ? &recorder->store : idle_store ? &*idle_store : nullptr; }
    bool storage_ok() const { return recorder || idle_store; }
    bool encryption_ok() const { return store_key.has_value(); }
    bool consent_granted() const { return recorder.has_value(); }
};

// The writes made outside a recorder: the consent row and the deletion. Each leaves
// the recorder as its outcome says.

// Consent is granted: the store goes to a new recorder, nothing is written. Used
// when consent is read at start-up, and by grant_consent.
void begin_recording(Storage& storage);

// Stores consent as granted and gives the store to a new recorder; an error without
// a store.
Result<void> grant_consent(Storage& storage, std::int64_t now);
// Stores consent as withdrawn (when there is a store) and takes the store back from
// the recorder.
Result<void> withdraw_consent(Storage& storage, std::int64_t now);
// Deletes every stored row (when there is a store; delete_local_data, which wipes the
// files when the rows cannot be deleted in place); consent is then withdrawn and the
// rows waiting for a busy database go too (the deletion counts them). A failure
// deletes nothing and keeps the recorder as it was, waiting rows and all.
Result<Deletion> delete_stored_rows(Storage& storage);

}  // namespace kova
