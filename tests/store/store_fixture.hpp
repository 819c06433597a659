// Helpers for the store tests: a temporary folder, direct SQL on a store's own
// connection, and small file readers.
#pragma once

#include <gtest/gtest.h>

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

inline std::string read_file(const std::filesystem::path& path) { return test::read_text(path); }

}  // namespace kova::store_test
