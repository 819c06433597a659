// An App wired to a real store in a temporary folder, with a clock the test sets by
// hand, for the tests of the operations that log and save.
#pragma once

#include <filesystem>
#include <optional>

#include "app/app.hpp"
#include "app/session_log.hpp"
#include "app/storage.hpp"
#include "store/store_fixture.hpp"
#include "support/scripted_clock.hpp"

namespace kova::store_test {

// An App on a store in `dir`, with consent as given and a running session. Its data
// folder is `dir` unless another is given.
struct AppOnStore {
    test::ScriptedClock time;
    App app;
    explicit AppOnStore(const std::filesystem::path& dir, bool consent = true,
                        std::optional<std::filesystem::path> data_dir = std::nullopt) {
        app.clock = time.clock();
        storage_of(app) = Storage(data_dir.value_or(dir), platform::FileLock{}, open_store(dir), std::nullopt);
        if (consent) storage_of(app).begin_recording();
        app.session.session_id = "11111111-2222-4333-8444-555555555555";
        app.session.started_at_ms = 1000;
        app.frame.current_frame_id = 7;
        app.frame.shown_at_ms = 1200;
    }
    // The store as the writes handed over so far left it (and their report on the
    // status line): the recorder's writer waits while the test uses it.
    Store& store() {
        settle_writes(app);
        return *storage_of(app).store();
    }
};

}  // namespace kova::store_test
