// The one application-state object, in parts named for what they hold. The window
// shell owns it; every operation of the program takes it by mutable reference on the
// GUI thread.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/recorder.hpp"
#include "features/features.hpp"
#include "identity/identity_types.hpp"
#include "identity/probe.hpp"
#include "identity/session_stats.hpp"
#include "latent/latent.hpp"
#include "platform/platform.hpp"
#include "render/pixel_field.hpp"
#include "reward/mode.hpp"
#include "reward/reward_model.hpp"
#include "reward/selection.hpp"

namespace kova {

using platform::Instant;

// Where time comes from. The program uses the system clocks; tests script them.
struct Clock {
    std::function<std::int64_t()> wall_ms;  // Unix milliseconds, 0 before 1970
    std::function<Instant()> monotonic;

    static Clock system() { return Clock{platform::unix_now_ms, platform::monotonic_now}; }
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

// The enrolled viewers and the probe's verdict on the running session.
struct Identity {
    SignatureBook signature_book;
    // Counts the changes to signature_book: every operation that changes the book calls
    // book_changed(), so a copy of the book made from one revision is known to be stale.
    std::uint64_t book_revision = 0;
    Calibration calibration;
    ProbeState probe_state;
    // The book as the probe reads it, and the book revision it was prepared from.
    ProbeBook probe_book;
    std::optional<std::uint64_t> probe_book_revision;

    void book_changed() { ++book_revision; }
};

// What the panels' controls edit besides calling operations.
struct PanelFields {
    float scene_seconds = 2.2f;
    std::string enroll_name = "User A";
    bool confirm_delete = false;
};

struct App {
    Clock clock;
    Session session;
    FrameOnScreen frame;
    Learning learning;
    Identity identity;
    Storage storage;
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
