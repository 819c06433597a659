#include "app/start_up.hpp"

#include <system_error>

#include "app/advance_frame.hpp"
#include "app/data_folder.hpp"
#include "app/persist_artefacts.hpp"
#include "app/session_log.hpp"
#include "common/numeric.hpp"
#include "common/path_text.hpp"
#include "platform/files.hpp"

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

// Creates the data folder (private to this account) and any missing parents, and
// finds its real place; why it cannot be had names the folder.
Result<fs::path> make_data_dir(const fs::path& dir) {
    const auto problem = [&dir](Error cause) {
        return fail(std::move(cause).context("the data folder " + path_text(dir) + " cannot be made"));
    };
    std::error_code ec;
    if (dir.has_parent_path()) fs::create_directories(dir.parent_path(), ec);
    if (auto made = platform::make_private_folder(dir); !made) return problem(std::move(made.error()));
    auto real = platform::real_folder(dir);
    if (!real) return problem(std::move(real.error()));
    return *real;
}

void open_store_and_key(App& app) {
    const fs::path& folder = app.storage.folder();
    if (auto store = Store::open(folder / "kova.sqlite3")) {
        app.storage.idle_store = std::move(*store);
    } else {
        app.status_message = "Storage unavailable: " + store.error().text();
    }

    if (auto key = load_or_create_key(folder)) {
        app.storage.store_key = *key;
    } else {
        app.status_message = "Encryption unavailable: " + key.error().text();
    }
}

}  // namespace

App start_up(Clock clock) {
    App app;
    app.clock = std::move(clock);
    const std::int64_t start = app.now_ms();

    app.storage.data_dir = choose_data_dir();
    app.status_message = "Local preview ready.";

    // Without its folder the run has neither store nor key, and says which folder.
    if (auto real = make_data_dir(app.storage.data_dir); !real) {
        app.status_message = "Storage unavailable: " + real.error().text();
    } else {
        app.storage.real_data_dir = std::move(*real);
        DataFolderClaim claim = claim_data_folder(app.storage.real_data_dir);
        app.storage.data_dir_lock = std::move(claim.lock);
        if (claim.report) app.status_message = *claim.report;
        if (claim.storage_allowed) open_store_and_key(app);
    }

    Storage& storage = app.storage;
    if (storage.idle_store && storage.idle_store->read_consent()) {
        begin_recording(storage);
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
