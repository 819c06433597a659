// Helpers for the store tests: a temporary folder, direct SQL on a store's own
// connection, and small file readers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "store/store.hpp"
#include "support/sql.hpp"
#include "support/temp_folder.hpp"

namespace kova::store_test {

using test::Rows;
using test::TempDir;

// Runs a batch of SQL on the store's own connection; an error fails the test.
inline void exec(Store& store, const std::string& sql) { test::rows(store.db.get(), sql); }

// Every row of a query on the store's own connection, columns as text ("NULL" for a null).
inline Rows rows(Store& store, const std::string& sql) { return test::rows(store.db.get(), sql); }

inline std::string scalar(Store& store, const std::string& sql) { return test::scalar(store.db.get(), sql); }

inline Store open_store(const std::filesystem::path& dir) {
    auto store = Store::open(dir / "kova.sqlite3");
    EXPECT_TRUE(store.has_value()) << (store ? "" : store.error().text());
    return std::move(*store);
}

// Inserts a frame row whose column texts are the test's own, as no latent would give them.
inline bool insert_frame_text(Store& store, std::int64_t frame_id, const std::string& session_id, std::int64_t ts,
                              const std::string& latent, const std::string& features, const std::string& mode) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(store.db.get(), "INSERT INTO frames VALUES(?1, ?2, ?3, ?4, ?5, ?6)", -1, &stmt, nullptr);
    sqlite3_bind_int64(stmt, 1, frame_id);
    sqlite3_bind_text(stmt, 2, session_id.data(), static_cast<int>(session_id.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(stmt, 3, ts);
    sqlite3_bind_text(stmt, 4, latent.data(), static_cast<int>(latent.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 5, features.data(), static_cast<int>(features.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 6, mode.data(), static_cast<int>(mode.size()), SQLITE_TRANSIENT);
    const bool inserted = sqlite3_step(stmt) == SQLITE_DONE;
    sqlite3_finalize(stmt);
    return inserted;
}

inline std::string read_file(const std::filesystem::path& path) { return test::read_text(path); }

}  // namespace kova::store_test
