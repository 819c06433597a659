// Start-up with the account key in the desktop's keyring: the window never waits for a
// locked keyring, and the key it was kept from arrives within the run.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "app/app.hpp"
#include "app/long_jobs.hpp"
#include "app/confirm_delete_local_data.hpp"
#include "app/enable_local_learning.hpp"
#include "app/persist_artefacts.hpp"
#include "app/start_up.hpp"
#include "app/storage.hpp"
#include "support/keyring_control_linux.hpp"
#include "support/scripted_clock.hpp"
#include "support/sql.hpp"
#include "support/temp_folder.hpp"

namespace kova {
namespace {

namespace fs = std::filesystem;
namespace keyring = test::keyring;

// Starts the application against a private keyring that is unlocked, locked, emptied or
// unreachable, and checks the status message, whether encryption is on and what stays on disk.
// Each test first makes a run that saves a sealed reward model, then starts again in the state it
// is about. The fixture's temporary home carries the database and key files from one App to the
// next. A late key is taken in by polling, so a test has to keep calling pick_up_late_key until
// the storage reports encryption.
constexpr char kLocked[] =
    "The keyring is locked, so the learned models are neither loaded nor saved until it is unlocked.";

class KeyringStartUp : public testing::Test {
protected:
    void SetUp() override {
        if (!keyring::present()) GTEST_SKIP() << "no private keyring (run through tests/keyring/with_keyring.sh)";
        setenv("DBUS_SESSION_BUS_ADDRESS", bus_address, 1);
        keyring::clear();
    }
    void TearDown() override {
        // TearDown runs even when SetUp skipped the test, so the check is repeated here.
        if (!keyring::present()) return;
        // One test unsets the address, and the two keyring calls below come after it is put back.
        setenv("DBUS_SESSION_BUS_ADDRESS", bus_address, 1);
        // A test that stops between lock and unlock leaves the keyring locked, so it is unlocked
        // before it is emptied for the next test.
        keyring::unlock();
        keyring::clear();
    }

    // A start-up, once its check of the store has ended.
    App start() {
        App app = start_up(clock.clock());
        wait_for_store_check(app);
        return app;
    }

    // A run with consent whose reward model learned something, saved sealed.
    RewardModel run_that_learned() {
        App app = start();
        EXPECT_TRUE(key_arrives(app, std::chrono::seconds(5))) << app.status_message;
        enable_local_learning(app);
        // 0.625 is 5/8, which a float holds exactly, so later tests can compare it with EXPECT_EQ.
        // The count of 7 tells the saved model from a fresh one, whose count is 0.
        app.learning.reward_model.b = 0.625f;
        app.learning.reward_model.n = 7;
        persist_artefacts(app);
        return app.learning.reward_model;
    }

    // Reads the stored bytes as hex straight from the database, so tests can compare the sealed
    // model without opening it.
    std::string stored_model() const {
        return test::scalar(home.data_dir() / "kova.sqlite3", "SELECT hex(value) FROM blobs WHERE key='reward_model'");
    }

    // Updates until the key arrives, for at most `limit`.
    static bool key_arrives(App& app, std::chrono::milliseconds limit) {
        // The limit is real time from the steady clock, not the fixture's scripted clock. A limit
        // of zero returns false without a single pick-up.
        auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            pick_up_late_key(app);
            if (storage_of(app).encryption_ok()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    const char* bus_address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    test::TempHome home;
    test::ScriptedClock clock;
};

TEST_F(KeyringStartUp, ALockedKeyringRunsWithEncryptionOffAndTheKeyArrivesWhenItIsUnlocked) {
    RewardModel learned = run_that_learned();
    const std::string sealed = stored_model();
    ASSERT_FALSE(sealed.empty());
    const auto key_file = test::read_bytes(home.data_dir() / "kova.key");
    ASSERT_TRUE(keyring::lock());

    auto started = std::chrono::steady_clock::now();
    App app = start();
    // The start may use up its wait for the key plus half a second for the rest, so a start that
    // hung on the locked keyring fails here.
    EXPECT_LT(std::chrono::steady_clock::now() - started, kKeyStartWait + std::chrono::milliseconds(500));
    EXPECT_EQ(app.status_message, kLocked);
    EXPECT_FALSE(storage_of(app).encryption_ok());
    // The count is 0 and not the saved 7, so the sealed model was not loaded.
    EXPECT_EQ(app.learning.reward_model.n, 0u);
    // Saving without the key leaves the sealed model as it was.
    persist_artefacts(app);
    pick_up_late_key(app);
    EXPECT_FALSE(storage_of(app).encryption_ok());
    EXPECT_EQ(stored_model(), sealed);

    ASSERT_TRUE(keyring::unlock());
    ASSERT_TRUE(key_arrives(app, kLockedKeyringLook * 3));
    EXPECT_EQ(app.status_message, "The keyring gave KOVA's account key, so the learned models are loaded and saved from now on.");
    EXPECT_EQ(app.learning.reward_model.n, learned.n);
    EXPECT_EQ(app.learning.reward_model.b, learned.b);
    // The late key works with the key file already on disk, which is neither rewritten nor
    // replaced.
    EXPECT_EQ(test::read_bytes(home.data_dir() / "kova.key"), key_file);
    EXPECT_FALSE(fs::exists(home.account_key()));
    EXPECT_FALSE(storage_of(app).key_arrival());
}

TEST_F(KeyringStartUp, AKeyringThatLostTheKeyOrIsGoneSaysSoForTheRun) {
    run_that_learned();
    const std::string sealed = stored_model();
    const auto key_file = test::read_bytes(home.data_dir() / "kova.key");

    // Only the keyring is emptied. The sealed model and kova.key stay, so the start finds data
    // whose key is missing.
    keyring::clear();
    {
        App app = start();
        EXPECT_EQ(app.status_message, "The keyring no longer holds KOVA's account key, so the learned models are "
                                      "neither loaded nor saved in this run.");
        EXPECT_FALSE(storage_of(app).encryption_ok());
        // There is no pending arrival here, unlike with a locked keyring that can still be
        // unlocked during the run.
        EXPECT_FALSE(storage_of(app).key_arrival());
    }
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    {
        App app = start();
        EXPECT_EQ(app.status_message, "The keyring that holds KOVA's account key does not answer, so the learned "
                                      "models are neither loaded nor saved in this run.");
        EXPECT_FALSE(storage_of(app).encryption_ok());
    }
    EXPECT_EQ(stored_model(), sealed);
    EXPECT_EQ(test::read_bytes(home.data_dir() / "kova.key"), key_file);
    EXPECT_FALSE(fs::exists(home.account_key()));
}

TEST_F(KeyringStartUp, DeletingLocalDataLeavesTheAccountKeyInTheKeyring) {
    run_that_learned();
    const auto stored = keyring::lookup();
    ASSERT_TRUE(stored);
    const auto key_file = test::read_bytes(home.data_dir() / "kova.key");
    {
        App app = start();
        ASSERT_TRUE(key_arrives(app, std::chrono::seconds(5)));
        ask_to_delete_local_data(app);
        confirm_delete_local_data(app);
        wait_for_long_job(app);
        // The deletion has emptied the table, so the checks below show that the keys outlive the
        // data.
        EXPECT_EQ(test::scalar(home.data_dir() / "kova.sqlite3", "SELECT COUNT(*) FROM blobs"), "0");
    }
    EXPECT_EQ(keyring::lookup(), stored);
    EXPECT_TRUE(fs::exists(home.account_key().parent_path() / "account-key-in-keyring"));
    EXPECT_EQ(test::read_bytes(home.data_dir() / "kova.key"), key_file);
    // A further start after the deletion must still get the key, which proves the kept entry and
    // files are usable together.
    App again = start();
    EXPECT_TRUE(key_arrives(again, std::chrono::seconds(5))) << again.status_message;
}

TEST_F(KeyringStartUp, AnUnlockedKeyringGivesTheKeyAtStartUp) {
    RewardModel learned = run_that_learned();
    App app = start();
    // No polling happens in this test, so the key must already be in place when start returns.
    EXPECT_EQ(app.status_message, "Local preview ready.");
    EXPECT_TRUE(storage_of(app).encryption_ok());
    EXPECT_FALSE(storage_of(app).key_arrival());
    EXPECT_EQ(app.learning.reward_model.n, learned.n);
}

}  // namespace
}  // namespace kova
