// The deletion as an operation on the App: what a failure leaves behind.
#include <gtest/gtest.h>

#include "app/app_on_store.hpp"
#include "app/long_jobs.hpp"
#include "app/storage.hpp"
#include "app/confirm_delete_local_data.hpp"
#include "app/persist_artefacts.hpp"
#include "store/artefact_samples.hpp"

namespace kova {
namespace {

using namespace store_test;

// The deletion fails at the consent table and is taken back whole: the blobs stay,
// learning stays on, and the next save stores the whole book again, as a new recorder
// knows nothing of what the store holds.
TEST(ConfirmDeleteLocalData, AFailureLeavesTheRecorderToStoreTheBookAgain) {
    TempDir dir;
    AppOnStore fx(dir.path);
    App& app = fx.app;
    storage_of(app).use_key(test::test_key(5));
    app.identity.viewers.replace(test::sample_book());
    persist_artefacts(app);
    ASSERT_EQ(scalar(fx.store(), "SELECT count(*) FROM blobs"), "3");
    exec(fx.store(), "DROP TABLE consent");

    ask_to_delete_local_data(app);
    confirm_delete_local_data(app);
    wait_for_long_job(app);
    EXPECT_EQ(app.status_message, "Could not delete data: no such table: consent");
    EXPECT_TRUE(app.panel.confirm_delete);
    EXPECT_TRUE(storage_of(app).consent_granted());
    EXPECT_EQ(scalar(fx.store(), "SELECT count(*) FROM blobs"), "3");
    exec(fx.store(), "DELETE FROM blobs");

    persist_artefacts(app);
    EXPECT_EQ(rows(fx.store(), "SELECT key FROM blobs ORDER BY key"),
              (Rows{{"calibration"}, {"reward_model"}, {"signature_book"}}));
}

}  // namespace
}  // namespace kova
