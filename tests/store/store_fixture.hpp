// Helpers for the store tests: a temporary folder, direct SQL on a store's connection,
// and an App wired to a real store with a clock the test sets by hand.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "store/store.hpp"
#include "support/test_env.hpp"

namespace kova::store_test {

// A fresh folder under the system's temporary directory, removed afterwards.
struct TempDir {
    std::filesystem::path path = test::make_temp_folder("kova-store-");
    TempDir() = default;
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::filesystem::path operator/(const std::string& name) const { return path / name; }
};

// Runs a batch of SQL on the store's own connection; fails the test on an error.
inline void exec(Store& store, const std::string& sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(store.db.get(), sql.c_str(), nullptr, nullptr, &message);
    const std::string text = message ? message : "";
    sqlite3_free(message);
    ASSERT_EQ(rc, SQLITE_OK) << sql << ": " << text;
}

// Every row of a query, columns as text ("NULL" for a null).
inline std::vector<std::vector<std::string>> rows(Store& store, const std::string& sql) {
    std::vector<std::vector<std::string>> out;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(store.db.get(), sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(store.db.get());
        return out;
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
            row.emplace_back(sqlite3_column_type(stmt, c) == SQLITE_NULL ? "NULL" : std::string(text));
        }
        out.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    return out;
}

inline std::string scalar(Store& store, const std::string& sql) {
    auto r = rows(store, sql);
    return r.empty() ? "<no row>" : r[0][0];
}

inline Store open_store(const std::filesystem::path& dir) {
    auto store = Store::open(dir / "kova.sqlite3");
    EXPECT_TRUE(store.has_value()) << (store ? "" : store.error().text());
    return std::move(*store);
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Wall time the test sets; the monotonic clock stands still.
struct TestClock {
    std::shared_ptr<std::int64_t> wall = std::make_shared<std::int64_t>(1700000000000);
    Clock clock() const {
        auto w = wall;
        return Clock{[w] { return *w; }, [] { return Instant{} + std::chrono::hours(1); }};
    }
};

// An App on a store in `dir`, with consent as given and a running session.
struct AppOnStore {
    TestClock time;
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
