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
        app.data_dir = dir;
        app.store = open_store(dir);
        app.consent_granted = consent;
        app.session_id = "11111111-2222-4333-8444-555555555555";
        app.started_at_ms = 1000;
        app.current_frame_id = 7;
        app.shown_at_ms = 1200;
    }
    Store& store() { return *app.store; }
};

}  // namespace kova::store_test
