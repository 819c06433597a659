// The start-up tests' fixture: a temporary home, a scripted clock, and the files of
// the data folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/app.hpp"
#include "app/long_jobs.hpp"
#include "app/start_up.hpp"
#include "support/scripted_clock.hpp"
#include "support/sql.hpp"
#include "support/temp_folder.hpp"

namespace kova {

struct StartupTest : ::testing::Test {
    test::TempHome home;
    test::ScriptedClock clock;

    std::filesystem::path db() const { return home.data_dir() / "kova.sqlite3"; }
    std::filesystem::path key_file() const { return home.data_dir() / "kova.key"; }
    // Bytes left in the write-ahead log (the path is built natively, so a non-ASCII
    // data folder keeps its letters on every system).
    std::uintmax_t log_bytes() const {
        std::filesystem::path log = db();
        log += "-wal";
        return std::filesystem::file_size(log);
    }
    // A start-up, once its check of the store has ended.
    App start() {
        App app = start_up(clock.clock());
        wait_for_store_check(app);
        return app;
    }

    // Runs one start-up to create the files, then grants consent in the database.
    void grant_consent_before_start() {
        { App first = start(); }
        test::query(db(), "INSERT INTO consent(id, granted, ts) VALUES (1, 1, 1)");
    }
    static void write_file(const std::filesystem::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
    static std::string read_file(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

}  // namespace kova
