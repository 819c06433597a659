// An App wired to a real store in a temporary folder, with a clock the test sets by
// hand, for the tests of the operations that log and save.
#pragma once

#include <filesystem>

#include "app/app.hpp"
#include "store/store_fixture.hpp"
#include "support/scripted_clock.hpp"

namespace kova::store_test {

// An App on a store in `dir`, with consent as given and a running session.
struct AppOnStore {
    test::ScriptedClock time;
    App app;
    explicit AppOnStore(const std::filesystem::path& dir, bool consent = true) {
        app.clock = time.clock();
        app.storage.data_dir = dir;
        app.storage.idle_store = open_store(dir);
        if (consent) begin_recording(app.storage);
        app.session.session_id = "11111111-2222-4333-8444-555555555555";
        app.session.started_at_ms = 1000;
        app.frame.current_frame_id = 7;
        app.frame.shown_at_ms = 1200;
    }
    Store& store() { return *app.storage.store(); }
};

}  // namespace kova::store_test
