// Start-up and the exit hook of the App.
#include "app/app.hpp"

#include <system_error>

#include "app/advance_frame.hpp"
#include "app/data_folder.hpp"
#include "app/persist_artefacts.hpp"
#include "app/session_log.hpp"
#include "common/numeric.hpp"
#include "platform/files.hpp"

namespace kova {

namespace fs = std::filesystem;

Clock Clock::system() { return Clock{platform::unix_now_ms, platform::monotonic_now}; }

namespace {

// The per-user data folder + "KOVA", falling back to the working directory, then ".".
fs::path choose_data_dir() {
    if (auto base = platform::local_data_folder()) return *base / "KOVA";
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (!ec && !cwd.empty()) return cwd / "KOVA";
    return fs::path(".") / "KOVA";
}

// Creates the data folder (private to this account) and any missing parents.
// Failures are left for the store and key steps to report.
void create_data_dir(const fs::path& dir) {
    std::error_code ec;
    if (dir.has_parent_path()) fs::create_directories(dir.parent_path(), ec);
    (void)platform::make_private_folder(dir);
}

void open_store_and_key(App& app) {
    if (auto store = Store::open(app.data_dir / "kova.sqlite3")) {
        app.store = std::move(*store);
    } else {
        app.status_message = "Storage unavailable: " + store.error().text();
    }

    if (auto key = load_or_create_key(app.data_dir)) {
        app.store_key = *key;
    } else {
        app.status_message = "Encryption unavailable: " + key.error().text();
    }
}

}  // namespace

App App::make_new(Clock clock) {
    App app;
    app.clock = std::move(clock);
    const std::int64_t start = app.now_ms();

    app.data_dir = choose_data_dir();
    create_data_dir(app.data_dir);
    app.status_message = "Local preview ready.";

    DataFolderClaim claim = claim_data_folder(app.data_dir);
    app.data_dir_lock = std::move(claim.lock);
    if (claim.report) app.status_message = *claim.report;
    if (claim.storage_allowed) open_store_and_key(app);

    const bool consent = app.store && app.store->read_consent();
    if (consent) load_artefacts(app);

    app.rng = Rng::from_start_time(start);
    app.cold_pool = build_cold_pool(app.rng);

    app.pixel_field.render_seed = render_seed_for(start);
    render_pixel_field(app.pixel_field, app.current_latent, 0.0f);
    app.current_features = measure_features(app.pixel_field.pixels);

    if (app.store) {
        if (auto max_id = app.store->max_frame_id()) app.next_frame_id = saturating_sum(*max_id, 1);
    }

    start_session(app, start);

    app.consent_granted = consent;
    app.storage_ok = app.store.has_value();
    app.encryption_ok = app.store_key.has_value();

    if (app.consent_granted) log_session(app);

    advance_frame(app);
    return app;
}

void on_exit(App& app) {
    if (app.consent_granted && app.session_logged) {
        if (app.store) {
            // The window is closing: a failure to record the end time has no one to tell.
            (void)app.store->end_session(app.now_ms(), app.session_id);
        }
        persist_artefacts(app);
    }
    // Everything written reaches the database file and the log is cut to nothing.
    if (app.store) (void)app.store->checkpoint_and_truncate();
}

}  // namespace kova
