#include "app/start_up.hpp"

#include <system_error>

#include "app/advance_frame.hpp"
#include "app/data_folder.hpp"
#include "app/persist_artefacts.hpp"
#include "app/session_log.hpp"
#include "app/storage.hpp"
#include "common/numeric.hpp"
#include "platform/files.hpp"
#include "platform/platform.hpp"

namespace kova {

namespace fs = std::filesystem;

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

// The store and the key of the data folder; each one that does not open says why on
// the status line.
Storage open_store_and_key(App& app, fs::path data_dir, platform::FileLock lock) {
    std::optional<Store> store;
    if (auto opened = Store::open(data_dir / "kova.sqlite3")) {
        store = std::move(*opened);
    } else {
        app.status_message = "Storage unavailable: " + opened.error().text();
    }
    std::optional<Key> key;
    if (auto loaded = load_or_create_key(data_dir)) {
        key = *loaded;
    } else {
        app.status_message = "Encryption unavailable: " + loaded.error().text();
    }
    return Storage(std::move(data_dir), std::move(lock), std::move(store), key);
}

}  // namespace

Clock Clock::system() { return Clock{platform::unix_now_ms, platform::monotonic_now}; }

void open_store_in(App& app, const fs::path& data_dir) {
    std::optional<Store> store;
    if (auto opened = Store::open(data_dir / "kova.sqlite3")) store = std::move(*opened);
    storage_of(app) = Storage(data_dir, platform::FileLock{}, std::move(store), std::nullopt);
}

App start_up(Clock clock) {
    App app;
    app.clock = std::move(clock);
    const std::int64_t start = app.now_ms();

    fs::path data_dir = choose_data_dir();
    create_data_dir(data_dir);
    app.status_message = "Local preview ready.";

    DataFolderClaim claim = claim_data_folder(data_dir);
    if (claim.report) app.status_message = *claim.report;
    Storage& storage = storage_of(app);
    if (claim.storage_allowed) {
        storage = open_store_and_key(app, std::move(data_dir), std::move(claim.lock));
    } else {
        storage = Storage(std::move(data_dir), std::move(claim.lock), std::nullopt, std::nullopt);
    }

    if (Store* store = storage.store(); store && store->read_consent()) {
        storage.begin_recording();
        load_artefacts(app);
    }

    app.learning.rng = Rng::from_start_time(start);
    app.learning.cold_pool = build_cold_pool(app.learning.rng);

    FrameOnScreen& frame = app.frame;
    frame.pixel_field.render_seed = render_seed_for(start);
    render_pixel_field(frame.pixel_field, frame.current_latent, 0.0f);
    frame.current_features = measure_features(frame.pixel_field.pixels);

    if (Store* store = storage.store()) {
        if (auto max_id = store->max_frame_id()) frame.next_frame_id = saturating_sum(*max_id, 1);
    }

    start_session(app, start);
    log_session(app);
    advance_frame(app);
    return app;
}

}  // namespace kova
