// Helpers for the store tests: a temporary folder, direct SQL on a store's own
// connection, and small file readers.
#pragma once

#include <gtest/gtest.h>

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

inline std::string read_file(const std::filesystem::path& path) { return test::read_text(path); }

// A store holding 300 logged frames, each with its own latent text, events, and
// three blobs of distinctive bytes: the texts a deletion must wipe from the disk.
struct LoggedViewer {
    std::vector<std::string> traces;

    explicit LoggedViewer(Store& store) {
        const std::string session = "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9";
        traces.push_back(session);
        EXPECT_TRUE(store.insert_session(session, "cold-start", 1));
        for (int frame = 1; frame <= 300; ++frame) {
            const std::string latent = "[0.71" + std::to_string(100000 + frame) + ",0.5,0.25]";
            traces.push_back(latent);
            EXPECT_TRUE(store.insert_frame(frame, session, frame, latent, "[0.0]", "cold-start"));
            EXPECT_TRUE(store.insert_event(session, frame, frame + 1, "like", 400));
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
