// Reading and writing a test database directly, beside the program's own connection.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/path_text.hpp"

namespace kova::test {

// Runs `sql` on the database at `path` and returns every row's columns as text
// ("NULL" for a null), or throws with SQLite's message.
inline std::vector<std::vector<std::string>> query(const std::filesystem::path& path, const std::string& sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path_text(path).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::string message = db ? sqlite3_errmsg(db) : "open failed";
        sqlite3_close(db);
        throw std::runtime_error(message);
    }
    sqlite3_busy_timeout(db, 2000);
    std::vector<std::vector<std::string>> rows;
    const char* tail = sql.c_str();
    while (*tail) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, tail, -1, &stmt, &tail) != SQLITE_OK) {
            std::string message = sqlite3_errmsg(db);
            sqlite3_close(db);
            throw std::runtime_error(message);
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
            rows.push_back(std::move(row));
        }
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE) {
            std::string message = sqlite3_errmsg(db);
            sqlite3_close(db);
            throw std::runtime_error(message);
        }
    }
    sqlite3_close(db);
    return rows;
}

inline std::string scalar(const std::filesystem::path& path, const std::string& sql) {
    auto rows = query(path, sql);
    return rows.empty() || rows[0].empty() ? std::string("<no row>") : rows[0][0];
}

}  // namespace kova::test
