// Consent, export and deletion as the left panel's buttons drive them.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/path_text.hpp"
#include "ui_fixture.hpp"

namespace kova::test {
namespace {

namespace fs = std::filesystem;

using PrivacyTest = PanelTest;

// Without consent the tables stay empty, so each row counted below has to come from the one click
// on the button.
TEST_F(PrivacyTest, EnablingStoresConsentTheSessionAndTheFrameOnScreen) {
    ASSERT_TRUE(click_left("Enable Local Learning"));
    EXPECT_TRUE(storage_of(app).consent_granted());
    EXPECT_EQ(app.status_message, "Local learning and encrypted identity storage enabled.");
    // The click only hands its writes over; the database is read once they have been made,
    // otherwise the rows might not be there yet.
    settle_writes(app);
    EXPECT_EQ(scalar(db_path(), "SELECT granted FROM consent"), "1");
    EXPECT_EQ(count("sessions"), 1);
    settle_writes(app);
    EXPECT_EQ(scalar(db_path(), "SELECT frame_id FROM frames"), "1");
    // The three blobs are the calibration, the reward model and the signature book, whose keys
    // EnablingAfterADeleteStoresTheBookAgain spells out.
    EXPECT_EQ(count("blobs"), 3);
    // The button now reads "Pause".
    EXPECT_FALSE(ui.rect_of(app, kLeftPanelWindow, "Enable Local Learning"));
    EXPECT_TRUE(ui.rect_of(app, kLeftPanelWindow, "Pause"));
}

TEST_F(PrivacyTest, EnablingWithoutAStoreIsRefused) {
    run_without_store();
    ASSERT_TRUE(click_left("Enable Local Learning"));
    // The refusal has to leave the consent flag off as well: if it were on, learning would look
    // enabled with nowhere to record it.
    EXPECT_FALSE(storage_of(app).consent_granted());
    EXPECT_EQ(app.status_message, "Storage is unavailable, so consent cannot be persisted.");
}

TEST_F(PrivacyTest, AFailedConsentSaveLeavesLearningOff) {
    // With its table gone the consent write fails inside SQLite while the store itself stays open,
    // which is a different path from having no store at all.
    exec("DROP TABLE consent");
    ASSERT_TRUE(click_left("Enable Local Learning"));
    EXPECT_FALSE(storage_of(app).consent_granted());
    // rfind with position 0 can match only at the start of the text, so 0 means the message begins
    // with this prefix and npos means it does not.
    EXPECT_EQ(app.status_message.rfind("Could not save consent: ", 0), 0u) << app.status_message;
    EXPECT_NE(app.status_message.find("no such table: consent"), std::string::npos) << app.status_message;
    // Consent comes first: when it cannot be saved, no session row may be written either.
    EXPECT_EQ(count("sessions"), 0);
}

TEST_F(PrivacyTest, PauseWithdrawsConsentAndKeepsTheData) {
    ASSERT_TRUE(click_left("Enable Local Learning"));
    ASSERT_TRUE(click_left("Like"));
    ASSERT_TRUE(click_left("Pause"));
    EXPECT_FALSE(storage_of(app).consent_granted());
    EXPECT_EQ(app.status_message, "Local learning paused. Existing data remains until deleted.");
    settle_writes(app);
    // Pausing keeps the consent row and sets it to 0, whereas a deletion removes the row
    // altogether.
    EXPECT_EQ(scalar(db_path(), "SELECT granted FROM consent"), "0");
    EXPECT_EQ(count("events"), 1);
    // Nothing more is written.
    ASSERT_TRUE(click_left("Like"));
    // The count is still the 1 from the Like before the pause; the Like after it is not recorded.
    EXPECT_EQ(count("events"), 1);
}

TEST_F(PrivacyTest, AFailedPauseKeepsLearningOn) {
    ASSERT_TRUE(click_left("Enable Local Learning"));
    // The table goes only after learning was enabled, so the first save succeeds and the one that
    // Pause makes is the one that fails.
    exec("DROP TABLE consent");
    ASSERT_TRUE(click_left("Pause"));
    // Memory changes only together with the stored value: a failed save must not show learning as
    // paused while the last stored consent was a yes.
    EXPECT_TRUE(storage_of(app).consent_granted());
    EXPECT_EQ(app.status_message.rfind("Could not update consent: ", 0), 0u) << app.status_message;
}

TEST_F(PrivacyTest, ExportWritesTheLogWithOrWithoutConsent) {
    // Learning was not enabled in this test, so the export has to work without consent.
    ASSERT_TRUE(click_left("Export"));
    const std::string prefix = "Exported event log to ";
    ASSERT_EQ(app.status_message.rfind(prefix, 0), 0u) << app.status_message;
    // Everything after the prefix is taken as the path, so the message must end with the file name
    // and carry no closing full stop.
    const fs::path file = path_from_text(app.status_message.substr(prefix.size()));
    EXPECT_EQ(file.parent_path(), storage_of(app).data_dir());
    EXPECT_TRUE(fs::exists(file));
}

TEST_F(PrivacyTest, ExportWithoutAStoreReports) {
    run_without_store();
    ASSERT_TRUE(click_left("Export"));
    EXPECT_EQ(app.status_message, "Storage is unavailable.");
}

TEST_F(PrivacyTest, CancelChangesNothingButTheControl) {
    // Taken before the first click, so that neither opening the confirmation nor cancelling it may
    // report anything.
    const std::string message = app.status_message;
    ASSERT_TRUE(click_left("Delete Local Data"));
    EXPECT_TRUE(app.panel.confirm_delete);
    // rect_of finds no button with this label while the confirmation is open, because Confirm
    // Delete and Cancel are shown in its place.
    EXPECT_FALSE(ui.rect_of(app, kLeftPanelWindow, "Delete Local Data"));
    ASSERT_TRUE(click_left("Cancel"));
    EXPECT_FALSE(app.panel.confirm_delete);
    EXPECT_TRUE(ui.rect_of(app, kLeftPanelWindow, "Delete Local Data"));
    EXPECT_EQ(app.status_message, message);
    EXPECT_EQ(app.frame.current_frame_id, 1);
}

TEST_F(PrivacyTest, ConfirmDeleteRemovesEverythingAndStartsAFreshSession) {
    // The steps up to the deletion move the state away from its starting values, so that the
    // checks afterwards show a reset and not something that was never touched.
    ASSERT_TRUE(click_left("Enable Local Learning"));
    ASSERT_TRUE(click(kTopBarWindow, "Entertainment"));
    ASSERT_TRUE(click_left("Like"));
    ASSERT_TRUE(click_left("Skip"));
    ASSERT_TRUE(click_left("Enroll Current Session"));
    ASSERT_EQ(app.identity.viewers.book().users.size(), 1u);
    app.panel.scene_seconds = 3.5f;
    app.panel.enroll_name = "Kept";
    // Set by hand so that the calibration differs from the fresh one it is compared with after the
    // deletion.
    app.identity.calibration.trained = true;
    const std::string old_session = app.session.session_id;
    const std::size_t liked = app.learning.liked_latents.size();

    ASSERT_TRUE(click_left("Delete Local Data"));
    // The first click only sets confirm_delete; the data goes with this second one.
    ASSERT_TRUE(click_left("Confirm Delete"));

    EXPECT_EQ(app.status_message, "Local data deleted.");
    EXPECT_FALSE(storage_of(app).consent_granted());
    EXPECT_FALSE(app.panel.confirm_delete);
    EXPECT_EQ(app.learning.reward_model, RewardModel::make_new());
    EXPECT_TRUE(app.identity.viewers.book().users.empty());
    EXPECT_EQ(app.identity.calibration, (Calibration{6.0f, 1.5f, 0.3f, false}));
    EXPECT_TRUE(app.identity.probe_state.matches.empty());
    EXPECT_EQ(app.identity.probe_state.unknown_percent, 100.0f);
    EXPECT_TRUE(app.learning.recent_responses.empty());
    EXPECT_NE(app.session.session_id, old_session);
    // The new session already counts the frame it puts on screen, hence 1 and not 0.
    EXPECT_EQ(app.session.session_stats.frames_shown, 1u);
    EXPECT_EQ(app.session.session_stats.likes, 0u);
    // Like and Skip had moved the frame on screen from 1 to 3; numbering starts over with 1 shown
    // and 2 next.
    EXPECT_EQ(app.frame.current_frame_id, 1);
    EXPECT_EQ(app.frame.next_frame_id, 2);
    for (const char* table : {"events", "frames", "sessions", "blobs", "consent"}) EXPECT_EQ(count(table), 0) << table;
    // Left as they were.
    EXPECT_EQ(app.learning.mode, Mode::Entertainment);
    EXPECT_EQ(app.panel.scene_seconds, 3.5f);
    EXPECT_EQ(app.panel.enroll_name, "Kept");
    EXPECT_EQ(app.learning.liked_latents.size(), liked);
    // The consent button reads "Enable Local Learning" again.
    EXPECT_TRUE(ui.rect_of(app, kLeftPanelWindow, "Enable Local Learning"));
}

// The deletion empties the blobs: enabling learning again stores the book afresh,
// though the book held in memory was empty before and after.
TEST_F(PrivacyTest, EnablingAfterADeleteStoresTheBookAgain) {
    ASSERT_TRUE(click_left("Enable Local Learning"));
    ASSERT_TRUE(click_left("Like"));
    ASSERT_TRUE(click_left("Delete Local Data"));
    ASSERT_TRUE(click_left("Confirm Delete"));
    // This has to hold before learning is enabled again, or blobs left from the first time would
    // satisfy the last check.
    ASSERT_EQ(count("blobs"), 0);
    ASSERT_TRUE(click_left("Enable Local Learning"));
    ASSERT_TRUE(click_left("Like"));
    settle_writes(app);
    // The inner query sorts the keys before they are joined, so the three can be compared as one
    // string.
    EXPECT_EQ(scalar(db_path(), "SELECT group_concat(key) FROM (SELECT key FROM blobs ORDER BY key)"),
              "calibration,reward_model,signature_book");
}

TEST_F(PrivacyTest, AFailedDeleteKeepsMemoryAndTheConfirmation) {
    ASSERT_TRUE(click_left("Enable Local Learning"));
    ASSERT_TRUE(click_left("Like"));
    // The deletion has to clear this table too, so one of its statements now fails.
    exec("DROP TABLE blobs");
    const std::string session = app.session.session_id;
    ASSERT_TRUE(click_left("Delete Local Data"));
    ASSERT_TRUE(click_left("Confirm Delete"));
    EXPECT_EQ(app.status_message.rfind("Could not delete data: ", 0), 0u) << app.status_message;
    EXPECT_NE(app.status_message.find("no such table: blobs"), std::string::npos) << app.status_message;
    // The confirmation stays open after a failure, so the user can try again or cancel.
    EXPECT_TRUE(app.panel.confirm_delete);
    EXPECT_TRUE(ui.rect_of(app, kLeftPanelWindow, "Confirm Delete"));
    EXPECT_TRUE(storage_of(app).consent_granted());
    EXPECT_EQ(app.session.session_id, session);
    EXPECT_EQ(app.session.session_stats.likes, 1u);
    // One Like was given, so the model still holds exactly one answer; a reset would bring it to
    // 0.
    EXPECT_EQ(app.learning.reward_model.n, 1u);
    // The deletion is taken back whole: the rows before the failing statement stay.
    EXPECT_EQ(count("events"), 1);
}

TEST_F(PrivacyTest, ConfirmDeleteWithoutAStoreResetsMemory) {
    run_without_store();
    // This raises the model's count and the likes to 1 and brings up frame 2, so the values below
    // can only come from a reset.
    ASSERT_TRUE(click_left("Like"));
    ASSERT_TRUE(click_left("Delete Local Data"));
    ASSERT_TRUE(click_left("Confirm Delete"));
    // Enabling is refused without a store, but deleting succeeds: there is still the state in
    // memory to clear.
    EXPECT_EQ(app.status_message, "Local data deleted.");
    EXPECT_EQ(app.learning.reward_model.n, 0u);
    EXPECT_EQ(app.session.session_stats.likes, 0u);
    EXPECT_EQ(app.frame.current_frame_id, 1);
}

}  // namespace
}  // namespace kova::test
