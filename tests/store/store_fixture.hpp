// Helpers for the store tests: a temporary folder, direct SQL on a store's own
// connection, and small file readers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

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

// A store holding 300 logged frames, each with its own latent text, events, and
// three blobs of distinctive bytes: the texts a deletion must wipe from the disk.
struct LoggedViewer {
    std::vector<std::string> traces;

    explicit LoggedViewer(Store& store) {
        const std::string session = "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9";
        traces.push_back(session);
        EXPECT_TRUE(store.insert_session(session, 1, Mode::ColdStart));
        for (int frame = 1; frame <= 300; ++frame) {
            const std::string latent = "[0.71" + std::to_string(100000 + frame) + ",0.5,0.25]";
            traces.push_back(latent);
            EXPECT_TRUE(insert_frame_text(store, frame, session, frame, latent, "[0.0]", "cold-start"));
            EXPECT_TRUE(store.insert_event(session, frame, frame + 1, EventKind::Like, 400));
        }
        for (const char* key : {"reward_model", "signature_book", "calibration"}) {
            const std::string sealed = std::string("sealed-") + key + "-0123456789abcdef";
            traces.push_back(sealed);
            EXPECT_TRUE(store.put_blob(key, std::vector<std::uint8_t>(sealed.begin(), sealed.end())));
        }
    }

    // The traces found in the bytes of `file`.
    std::vector<std::string> found_in(const std::filesystem::path& file) const {
        const std::string bytes = read_file(file);
        std::vector<std::string> found;
        for (const auto& trace : traces)
            if (bytes.find(trace) != std::string::npos) found.push_back(trace);
        return found;
    }
};

}  // namespace kova::store_test
