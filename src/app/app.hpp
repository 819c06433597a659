// The one application-state object, in parts named for what they hold. The window
// shell owns it; every operation of the program takes it by mutable reference on the
// GUI thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "features/features.hpp"
#include "identity/identity_types.hpp"
#include "identity/probe.hpp"
#include "identity/session_stats.hpp"
#include "latent/latent.hpp"
#include "render/pixel_field.hpp"
#include "reward/mode.hpp"
#include "reward/reward_model.hpp"
#include "reward/selection.hpp"

namespace kova {

// The monotonic clock's readings, as the platform's clock gives them.
using Instant = std::chrono::steady_clock::time_point;

// Where time comes from. The program uses the system clocks; tests script them.
struct Clock {
    std::function<std::int64_t()> wall_ms;  // Unix milliseconds, 0 before 1970
    std::function<Instant()> monotonic;

    static Clock system();
};

// The running session, begun by start_session at start-up and after a deletion.
struct Session {
    std::string session_id;
    std::int64_t started_at_ms = 0;
    SessionStats session_stats;
};

// The frame on screen, set by advance_frame, and the picture drawn of it.
struct FrameOnScreen {
    std::int64_t current_frame_id = 0;  // 0 before the session's first frame
    std::int64_t next_frame_id = 1;
    Latent current_latent = neutral_latent();
    FrameFeatures current_features{};
    Instant shown_instant{};
    std::int64_t shown_at_ms = 0;
    bool from_cold_pool = true;
    PixelField pixel_field;
    std::vector<std::uint8_t> picture_rgba;        // 100 × 100 × RGBA of the latest refresh
    std::optional<std::uint32_t> picture_texture;  // "kova-pixel-field", owned by the shell
};

// How the next frame is chosen, and what the viewer's answers taught the model.
struct Learning {
    Mode mode = Mode::ColdStart;
    Rng rng;
    ColdPool cold_pool{};
    std::size_t cold_cursor = 0;
    SelectionSettings selection_settings;
    std::deque<Latent> liked_latents;             // oldest first, at most 64
    std::deque<ResponseRecord> recent_responses;  // oldest first, at most 80
    RewardModel reward_model;
};

// The enrolled viewers and the count of their changes. The book changes only through
// the operations below, each of which moves the revision, so a copy of the book made
// from one revision is known to be stale.
class ViewerBook {
public:
    const SignatureBook& book() const { return book_; }
    std::uint64_t revision() const { return revision_; }

    void replace(SignatureBook book) {
        book_ = std::move(book);
        ++revision_;
    }
    // Changes the book through `change(SignatureBook&)`, returning what it returns.
    template <class Change>
    decltype(auto) change(Change&& change) {
        ++revision_;
        return std::forward<Change>(change)(book_);
    }

private:
    SignatureBook book_;
    std::uint64_t revision_ = 0;
};

// The enrolled viewers and the probe's verdict on the running session.
struct Identity {
    ViewerBook viewers;
    Calibration calibration;
    ProbeState probe_state;
    // The book as the probe reads it, and the book revision it was prepared from.
    ProbeBook probe_book;
    std::optional<std::uint64_t> probe_book_revision;
};

// What the panels' controls edit besides calling operations.
struct PanelFields {
    float scene_seconds = 2.2f;
    std::string enroll_name = "User A";
    bool confirm_delete = false;
};

// The App's storage part (app/storage.hpp): the data folder, its lock, the key, the
// store and the recorder. Only the App's own operations see inside; the panels read
// what they show of it through app/storage_view.hpp.
class Storage;
class StoragePart {
public:
    StoragePart();
    ~StoragePart();
    StoragePart(StoragePart&&) noexcept;
    StoragePart& operator=(StoragePart&&) noexcept;

    Storage& operator*() { return *held_; }
    const Storage& operator*() const { return *held_; }
    Storage* operator->() { return held_.get(); }
    const Storage* operator->() const { return held_.get(); }

private:
    std::unique_ptr<Storage> held_;
};

struct App {
    Clock clock;
    Session session;
    FrameOnScreen frame;
    Learning learning;
    Identity identity;
    StoragePart storage;
    PanelFields panel;
    // The status line: every operation that reports to the viewer writes it.
    std::string status_message;
    // A failed operation's report stays at least until this moment before a routine
    // report (rows waiting, logging resumed) replaces it, so that it can be read; the
    // latest routine report waits here meanwhile (session_log.hpp).
    Instant status_kept_until{};
    std::optional<std::string> waiting_report;

    std::int64_t now_ms() const { return clock.wall_ms(); }
    Instant now_instant() const { return clock.monotonic(); }
};

}  // namespace kova
