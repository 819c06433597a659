#include "app/start_up.hpp"

#include <system_error>

#include "app/advance_frame.hpp"
#include "app/data_folder.hpp"
#include "app/persist_artefacts.hpp"
#include "app/session_log.hpp"
#include "app/key_arrival.hpp"
#include "app/storage.hpp"
#include "common/numeric.hpp"
#include "common/path_text.hpp"
#include "platform/crypto.hpp"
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

// Why the keyring keeps the key from this run, as the status line says it.
std::string held_report(platform::AccountProtectionHold hold) {
    switch (hold) {
        case platform::AccountProtectionHold::KeyringLocked:
            return "The keyring is locked, so the learned models are neither loaded nor saved until it is unlocked.";
        case platform::AccountProtectionHold::KeyringUnreachable:
            return "The keyring that holds KOVA's account key does not answer, so the learned models are neither "
                   "loaded nor saved in this run.";
        case platform::AccountProtectionHold::KeyringLacksKey:
            return "The keyring no longer holds KOVA's account key, so the learned models are neither loaded nor "
                   "saved in this run.";
        case platform::AccountProtectionHold::None:
            break;
    }
    return {};
}

// Acts on what reading the key came to: keeps the key, or says why there is none.
// The reading ends with a key, a failure or a hold; a locked keyring keeps it going.
void take_key_news(App& app, KeyNews news) {
    switch (news.kind) {
        case KeyNews::Kind::Nothing:
            return;
        case KeyNews::Kind::Locked:
            app.status_message = held_report(news.hold);
            return;
        case KeyNews::Kind::Held:
            app.status_message = held_report(news.hold);
            break;
        case KeyNews::Kind::Loaded:
            storage_of(app).use_key(*news.key);
            platform::wipe_secret(news.key->data(), news.key->size());
            break;
        case KeyNews::Kind::Failed:
            app.status_message = "Encryption unavailable: " + news.error.text();
            break;
    }
    storage_of(app).await_key(nullptr);
}

// The store of the data folder; one that does not open says why on the status line.
// The key follows (read_key).
Storage open_store(App& app, fs::path data_dir, platform::FileLock lock) {
    std::optional<Store> store;
    // The integrity check, which reads the whole database, runs beside the window.
    if (auto opened = Store::open(data_dir / "kova.sqlite3", Store::Check::Later)) {
        store = std::move(*opened);
    } else {
        app.status_message = "Storage unavailable: " + opened.error().text();
    }
    return Storage(std::move(data_dir), std::move(lock), std::move(store), std::nullopt);
}

// Starts reading the key and waits for it at most kKeyStartWait; a key that takes
// longer (a keyring that is slow or locked) is picked up by a later update.
void read_key(App& app) {
    Storage& storage = storage_of(app);
    storage.await_key(std::make_unique<KeyArrival>(storage.data_dir()));
    take_key_news(app, storage.key_arrival()->news(kKeyStartWait));
    if (storage.key_arrival() && !storage.encryption_ok() && app.status_message == "Local preview ready.") {
        app.status_message =
            "Waiting for the keyring, so the learned models are neither loaded nor saved until it answers.";
    }
}

}  // namespace

Clock Clock::system() { return Clock{platform::unix_now_ms, platform::monotonic_now}; }

void open_store_in(App& app, const fs::path& data_dir) {
    std::optional<Store> store;
    if (auto opened = Store::open(data_dir / "kova.sqlite3")) store = std::move(*opened);
    storage_of(app) = Storage(data_dir, platform::FileLock{}, std::move(store), std::nullopt);
}

void pick_up_late_key(App& app) {
    KeyArrival* arrival = storage_of(app).key_arrival();
    if (!arrival) return;
    KeyNews news = arrival->news();
    const bool loaded = news.kind == KeyNews::Kind::Loaded;
    take_key_news(app, std::move(news));
    if (!loaded) return;
    // Nothing was saved without the key, so the stored artefacts are the latest ones.
    if (storage_of(app).consent_granted()) load_artefacts(app);
    app.status_message = "The keyring gave KOVA's account key, so the learned models are loaded and saved from now on.";
}

App start_up(Clock clock) {
    App app;
    app.clock = std::move(clock);
    const std::int64_t start = app.now_ms();

    const fs::path data_dir = choose_data_dir();
    app.status_message = "Local preview ready.";

    // Every file of the data folder is reached through its real place, found once here,
    // so that the links on the way to it are followed once and the lock, the database
    // and the key stay in one folder for the whole run. Without its folder the run has
    // neither store nor key, and says which folder.
    Storage& storage = storage_of(app);
    if (auto real = make_data_dir(data_dir); !real) {
        app.status_message = "Storage unavailable: " + real.error().text();
        storage = Storage(data_dir, platform::FileLock{}, std::nullopt, std::nullopt);
    } else {
        DataFolderClaim claim = claim_data_folder(*real);
        if (claim.report) app.status_message = *claim.report;
        if (claim.storage_allowed) {
            storage = open_store(app, std::move(*real), std::move(claim.lock));
            storage.start_check();
            read_key(app);
        } else {
            storage = Storage(std::move(*real), std::move(claim.lock), std::nullopt, std::nullopt);
        }
    }
    storage.show_as(data_dir);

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
