// An App for the signature controls: a scripted wall clock, a session started at
// kSessionStart and 5 s old, consent granted, and a real store and key on request.
#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "app/app.hpp"
#include "identity/identity_fixture.hpp"
#include "identity/signature.hpp"
#include "store/store.hpp"
#include "support/temp_folder.hpp"

namespace kova::test {

// An App as the tests need it: a scripted clock, a session started at kSessionStart and
// 5 s old, consent granted, and no store or key unless use_store() is called.
class IdentityTest : public ::testing::Test {
protected:
    std::int64_t now = kSessionStart + 5000;
    App app;
    std::optional<TempDir> dir;

    void SetUp() override {
        app.clock.wall_ms = [this] { return now; };
        app.session_stats.session_start_ms = kSessionStart;
        app.session_stats.last_activity_ms = kSessionStart;
        app.consent_granted = true;
    }

    void TearDown() override {
        app.store.reset();
        dir.reset();
    }

    // Gives the App a real database in a fresh folder and a fixed artefact key, so that
    // saving succeeds and leaves the enrolment message in place.
    void use_store() {
        dir.emplace();
        auto store = Store::open(dir->path / "kova.sqlite3");
        ASSERT_TRUE(store.has_value()) << store.error().text();
        app.store = std::move(*store);
        Key key{};
        for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 11 + 3);
        app.store_key = key;
    }

    // The normalized signature of the session as it stands now.
    SessionSignature session_vector() const {
        return normalize_signature(compute_session_signature(app.session_stats, now));
    }
};

}  // namespace kova::test
