// A real App (store and key in a private temporary home, scripted clocks) and a
// headless ImGui context laying out the real panels around it.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "app/app.hpp"
#include "app/session_log.hpp"
#include "app/storage.hpp"
#include "app/start_up.hpp"
#include "support/sql.hpp"
#include "support/scripted_clock.hpp"
#include "support/temp_folder.hpp"
#include "headless.hpp"

namespace kova::test {

struct PanelTest : testing::Test {
    TempHome home;
    ScriptedClock time;
    HeadlessUi ui;
    App app = start_up(time.clock());

    void SetUp() override {
        ASSERT_TRUE(storage_of(app).storage_ok()) << app.status_message;
        // Two updates: the bars measure their content in the first.
        ui.frame(app);
        ui.frame(app);
    }

    std::filesystem::path db_path() const { return storage_of(app).data_dir() / "kova.sqlite3"; }
    // Rows in `table` once the writes handed over so far are made.
    int count(const std::string& table) {
        settle_writes(app);
        return std::stoi(scalar(db_path(), "SELECT COUNT(*) FROM " + table));
    }

    // Runs SQL on the App's own connection, e.g. to make a later statement fail.
    void exec(const char* sql) {
        settle_writes(app);
        rows(storage_of(app).store()->db.get(), sql);
    }

    // The run as it is when the database could not be opened at start-up.
    void run_without_store() {
        Storage& storage = storage_of(app);
        storage = Storage(storage.data_dir(), platform::FileLock{}, std::nullopt, storage.key());
    }

    bool click(const char* window, std::string_view label, std::optional<std::string_view> scope = {}) {
        return ui.click_widget(app, window, label, scope);
    }
    bool click_left(std::string_view label) { return click(kLeftPanelWindow, label); }
};

}  // namespace kova::test
