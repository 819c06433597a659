// The export tests' fixture: an App on a real store in a temporary data folder, with the
// wall clock at a fixed time.
#pragma once

#include <filesystem>
#include <set>
#include <string>

#include "app/app_on_store.hpp"

namespace kova::store_test {

constexpr std::int64_t kNow = 1700000000123;

inline std::set<std::string> folder_entries(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

// Names in the data folder other than the database and its companions.
inline std::set<std::string> other_files(const std::filesystem::path& dir) {
    std::set<std::string> names = folder_entries(dir);
    for (const char* db : {"kova.sqlite3", "kova.sqlite3-wal", "kova.sqlite3-shm"}) names.erase(db);
    return names;
}

struct ExportFixture {
    TempDir dir;
    AppOnStore fx;
    // The data folder, where the export goes, is the store's folder, or the folder
    // `data_folder` inside it (which need not exist).
    explicit ExportFixture(std::optional<std::string> data_folder = std::nullopt)
        : fx(dir.path, true, data_folder ? std::optional(dir / *data_folder) : std::nullopt) {
        *fx.time.wall = kNow;
    }
    App& app() { return fx.app; }
    Store& store() { return fx.store(); }
    std::filesystem::path export_path() const { return dir / ("kova-export-" + std::to_string(kNow) + ".json"); }
};

}  // namespace kova::store_test
