// Granting, withdrawing and granting consent again: the recorder comes and goes, and
// what the store already holds of the running session is not written twice.
#include <gtest/gtest.h>

#include "app/advance_frame.hpp"
#include "app/storage.hpp"
#include "app/app_on_store.hpp"
#include "app/enable_local_learning.hpp"
#include "app/pause_local_learning.hpp"
#include "app/persist_artefacts.hpp"
#include "app/session_log.hpp"
#include "store/artefact_samples.hpp"

namespace kova {
namespace {

using namespace store_test;

struct LocalLearning : ::testing::Test {
    TempDir dir;
    AppOnStore fx{dir.path, /*consent=*/false};
    App& app = fx.app;

    void SetUp() override { storage_of(app).use_key(test::test_key(3)); }
    Rows ids(const char* table, const char* column) {
        return rows(fx.store(), std::string("SELECT ") + column + " FROM " + table + " ORDER BY rowid");
    }
};

TEST_F(LocalLearning, GrantingAgainOnTheSameFrameWritesNoRowTwice) {
    enable_local_learning(app);
    ASSERT_TRUE(storage_of(app).consent_granted());
    pause_local_learning(app);
    ASSERT_FALSE(storage_of(app).consent_granted());
    EXPECT_FALSE(storage_of(app).recorder());
    enable_local_learning(app);
    EXPECT_EQ(app.status_message, "Local learning and encrypted identity storage enabled.");
    EXPECT_TRUE(frame_logged(app));

    // An event of the frame on screen finds its session and frame rows in place.
    app.status_message = "untouched";
    log_event(app, 1240, EventKind::Like, 40);
    EXPECT_EQ(app.status_message, "untouched");
    EXPECT_EQ(ids("sessions", "session_id"), (Rows{{app.session.session_id}}));
    EXPECT_EQ(ids("frames", "frame_id"), (Rows{{"7"}}));
    EXPECT_EQ(ids("events", "frame_id"), (Rows{{"7"}}));
}

TEST_F(LocalLearning, FramesShownWhilePausedAreNotWrittenButTheOneOnScreenIs) {
    enable_local_learning(app);
    pause_local_learning(app);
    advance_frame(app);
    advance_frame(app);
    EXPECT_EQ(ids("frames", "frame_id"), (Rows{{"7"}}));
    enable_local_learning(app);
    ASSERT_EQ(app.frame.current_frame_id, 2);
    EXPECT_EQ(ids("frames", "frame_id"), (Rows{{"2"}, {"7"}}));
    EXPECT_EQ(ids("sessions", "session_id").size(), 1u);
}

// Each grant starts a recorder that knows nothing of the stored book, so it stores the
// book again; answers in between leave it as it is.
TEST_F(LocalLearning, EachGrantStoresTheBookAgain) {
    app.identity.viewers.replace(test::sample_book());
    enable_local_learning(app);
    exec(fx.store(), "DELETE FROM blobs WHERE key='signature_book'");
    log_event(app, 1300, EventKind::Skip, 10);
    persist_artefacts(app);
    EXPECT_EQ(ids("blobs", "key"), (Rows{{"reward_model"}, {"calibration"}}));
    pause_local_learning(app);
    enable_local_learning(app);
    EXPECT_EQ(scalar(fx.store(), "SELECT count(*) FROM blobs WHERE key='signature_book'"), "1");
}

}  // namespace
}  // namespace kova
