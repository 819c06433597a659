// Reading and writing a test database directly: on a connection the test already has,
// or on one of its own beside the program's.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/path_text.hpp"

namespace kova::test {

using Rows = std::vector<std::vector<std::string>>;

// Runs `sql` (one or more statements) on `db` and returns every row's columns as text
// ("NULL" for a null). An error throws with SQLite's message, which fails the test.
inline Rows rows(sqlite3* db, const std::string& sql) {
    Rows out;
    const char* tail = sql.c_str();
    while (*tail) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, tail, -1, &stmt, &tail) != SQLITE_OK) {
            throw std::runtime_error(sql + ": " + sqlite3_errmsg(db));
        }
        if (!stmt) break;
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                const unsigned char* text = sqlite3_column_text(stmt, c);
                row.emplace_back(sqlite3_column_type(stmt, c) == SQLITE_NULL ? "NULL"
                                                                             : reinterpret_cast<const char*>(text));
            }
            out.push_back(std::move(row));
        }
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE) throw std::runtime_error(sql + ": " + sqlite3_errmsg(db));
    }
    return out;
}

// The first column of the first row, or "<no row>".
inline std::string scalar(sqlite3* db, const std::string& sql) {
    Rows r = rows(db, sql);
    return r.empty() || r[0].empty() ? std::string("<no row>") : r[0][0];
}

// The same on a connection of its own to the database at `path`.
inline Rows query(const std::filesystem::path& path, const std::string& sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path_text(path).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::string message = db ? sqlite3_errmsg(db) : "open failed";
        sqlite3_close(db);
        throw std::runtime_error(path_text(path) + ": " + message);
    }
    sqlite3_busy_timeout(db, 2000);
    try {
        Rows out = rows(db, sql);
        sqlite3_close(db);
        return out;
    } catch (...) {
        sqlite3_close(db);
        throw;
    }
}

inline std::string scalar(const std::filesystem::path& path, const std::string& sql) {
    Rows r = query(path, sql);
    return r.empty() || r[0].empty() ? std::string("<no row>") : r[0][0];
}

}  // namespace kova::test
