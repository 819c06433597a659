// An App for the signature controls: a scripted wall clock, a session started at
// kSessionStart and 5 s old, and consent granted on a real store with a key.
#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "app/app.hpp"
#include "app/storage.hpp"
#include "identity/identity_fixture.hpp"
#include "identity/signature.hpp"
#include "store/store.hpp"
#include "support/temp_folder.hpp"

namespace kova::test {

// An App as the tests need it: a scripted clock, a session started at kSessionStart and
// 5 s old, and consent granted on a real store with a fixed artefact key, so that
// saving succeeds and leaves the enrolment message in place.
class IdentityTest : public ::testing::Test {
protected:
    std::int64_t now = kSessionStart + 5000;
    App app;
    std::optional<TempDir> dir;

    void SetUp() override {
        app.clock.wall_ms = [this] { return now; };
        app.session.session_stats.session_start_ms = kSessionStart;
        app.session.session_stats.last_activity_ms = kSessionStart;
        dir.emplace();
        auto store = Store::open(dir->path / "kova.sqlite3");
        ASSERT_TRUE(store.has_value()) << store.error().text();
        Key key{};
        for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 11 + 3);
        storage_of(app) = Storage(dir->path, platform::FileLock{}, std::move(*store), key);
        ASSERT_TRUE(storage_of(app).grant_consent(now));
    }

    void TearDown() override {
        storage_of(app) = Storage{};
        dir.reset();
    }

    // The normalized signature of the session as it stands now.
    SessionSignature session_vector() const {
        return normalize_signature(compute_session_signature(app.session.session_stats, now));
    }
};

}  // namespace kova::test
