// The one application-state object. The window shell owns it; every operation of the
// program takes it by mutable reference on the GUI thread.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "features/features.hpp"
#include "identity/identity_types.hpp"
#include "identity/probe.hpp"
#include "identity/session_stats.hpp"
#include "latent/latent.hpp"
#include "platform/files.hpp"
#include "platform/platform.hpp"
#include "protect/protect.hpp"
#include "render/pixel_field.hpp"
#include "reward/mode.hpp"
#include "reward/reward_model.hpp"
#include "reward/selection.hpp"
#include "store/store.hpp"

namespace kova {

using platform::Instant;

// Where time comes from. The program uses the system clocks; tests script them.
struct Clock {
    std::function<std::int64_t()> wall_ms;  // Unix milliseconds, 0 before 1970
    std::function<Instant()> monotonic;

    static Clock system();
};

struct App {
    Clock clock;

    // Session and current frame.
    SessionStats session_stats;
    std::string session_id;
    std::int64_t started_at_ms = 0;
    Instant shown_instant{};
    std::int64_t shown_at_ms = 0;
    std::int64_t current_frame_id = 0;
    bool frame_logged = false;
    bool from_cold_pool = true;
    bool responded = false;
    bool session_logged = false;

    // Picture and selection.
    PixelField pixel_field;
    Latent current_latent = neutral_latent();
    FrameFeatures current_features{};
    std::vector<std::uint8_t> picture_rgba;          // 100 × 100 × RGBA of the latest refresh
    std::optional<std::uint32_t> picture_texture;  // "kova-pixel-field", owned by the shell
    Rng rng;
    ColdPool cold_pool{};
    std::size_t cold_cursor = 0;
    std::deque<Latent> liked_latents;  // oldest first, at most 64
    SelectionSettings selection_settings;
    Mode mode = Mode::ColdStart;
    std::deque<ResponseRecord> recent_responses;  // oldest first, at most 80
    float scene_seconds = 2.2f;

    // Models.
    RewardModel reward_model;
    SignatureBook signature_book;
    // Counts the changes to signature_book: every operation that changes the book calls
    // book_changed(). The revision last stored whole in `store`, if any, lets an answer
    // leave the stored book as it is.
    std::uint64_t book_revision = 0;
    std::optional<std::uint64_t> stored_book_revision;
    Calibration calibration;
    ProbeState probe_state;
    // The book as the probe reads it, and the book revision it was prepared from.
    ProbeBook probe_book;
    std::optional<std::uint64_t> probe_book_revision;

    // Storage, protection and interface state.
    std::filesystem::path data_dir;
    // The exclusive lock on kova.lock: one writer per data folder. Without it (another
    // window holds it) the run has neither store nor key.
    platform::FileLock data_dir_lock;
    std::optional<Store> store;
    std::optional<Key> store_key;
    bool storage_ok = false;
    bool encryption_ok = false;
    bool consent_granted = false;
    std::int64_t next_frame_id = 1;
    std::string status_message;
    std::string enroll_name = "User A";
    bool confirm_delete = false;

    // The start-up sequence: data folder and its lock, store, key, consent, artefacts, generator and
    // cold pool, session, first frame. Never fails; failures degrade the run and leave
    // a report in status_message. Everything else keeps the defaults written here.
    static App make_new(Clock clock = Clock::system());

    void book_changed() { ++book_revision; }

    std::int64_t now_ms() const { return clock.wall_ms(); }
    Instant now_instant() const { return clock.monotonic(); }
};

// The exit hook: closes the session row and saves the artefacts once more, only when
// consent is granted and the session row was written; then copies the store's whole
// write-ahead log into the database and truncates the log.
void on_exit(App& app);

}  // namespace kova
