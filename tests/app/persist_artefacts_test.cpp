/*
 * Saves an App's reward model, signature book and calibration as sealed records in a real store,
 * then checks the stored bytes, the status line and what loading gives back. A save goes through
 * the records in that order and ends at the first failure, so the rows present afterwards show how
 * far it got. Sealing the same text twice gives different bytes, which lets the tests tell a
 * record that was written again from one left alone. Failures are forced with SQL triggers or
 * unwritable data, and settle_writes comes before a check of the status line where the failure has
 * to be reported first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/app_on_store.hpp"
#include "support/changed_book.hpp"
#include "app/session_log.hpp"
#include "app/storage.hpp"
#include "app/enroll_current_session.hpp"
#include "app/persist_artefacts.hpp"
#include "protect/protect.hpp"
#include "store/artefact_samples.hpp"
#include "store/artefacts.hpp"

namespace kova {
namespace {

using namespace store_test;
using test::sample_book;
using test::sample_model;
using test::test_key;

// The span points into the string and copies nothing, so the string must outlive it. A temporary
// made from a literal lasts until the end of the full expression, long enough for a seal call in
// that same expression.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

struct ArtefactStore : AppOnStore {
    explicit ArtefactStore(const std::filesystem::path& dir) : AppOnStore(dir) {
        // Every fixture uses the same key, so a second App opened on the same folder can open what
        // the first one sealed.
        storage_of(app).use_key(test_key(1));
        app.learning.reward_model = sample_model();
        app.identity.viewers.replace(sample_book());
        // These three numbers are exact in binary floating point, so their JSON text is exactly
        // 5.5, 1.25 and 0.5 and can be compared as a string.
        app.identity.calibration = Calibration{5.5f, 1.25f, 0.5f, true};
    }
    // Gives the plain text of a stored record, or a marker in its place, so a failed comparison
    // shows whether the row was missing or would not open under the App's current key.
    std::string opened(const std::string& blob_key) {
        auto sealed = store().get_blob(blob_key).value();
        if (!sealed) return "<absent>";
        auto plain = ArtefactCipher::open(*storage_of(app).key(), *sealed);
        if (!plain) return "<does not open>";
        return std::string(plain->begin(), plain->end());
    }
};

TEST(PersistArtefacts, StoresTheThreeSealedRecords) {
    TempDir dir;
    ArtefactStore fx(dir.path);
    // An empty book has a short, fixed text, which the checks on content and length below rely on.
    fx.app.identity.viewers.replace(SignatureBook{});
    fx.app.status_message = "untouched";
    persist_artefacts(fx.app);
    EXPECT_EQ(fx.app.status_message, "untouched");
    EXPECT_EQ(rows(fx.store(), "SELECT key FROM blobs ORDER BY rowid"),
              (std::vector<std::vector<std::string>>{{"reward_model"}, {"signature_book"}, {"calibration"}}));
    EXPECT_EQ(fx.opened("reward_model"), write_reward_model(fx.app.learning.reward_model).value());
    EXPECT_EQ(fx.opened("signature_book"), R"({"users":[]})");
    EXPECT_EQ(fx.opened("calibration"), R"({"temperature":5.5,"bias":1.25,"min_evidence":0.5,"trained":true})");
    // The text {"users":[]} is 12 bytes long and sealing adds 28, which gives 40.
    EXPECT_EQ(scalar(fx.store(), "SELECT length(value) FROM blobs WHERE key='signature_book'"), "40");

    const std::string before = scalar(fx.store(), "SELECT hex(value) FROM blobs WHERE key='calibration'");
    persist_artefacts(fx.app);
    // The calibration has not changed, yet its bytes differ because it was sealed afresh; the
    // count of 3 below shows that the row was replaced and not added to.
    EXPECT_NE(scalar(fx.store(), "SELECT hex(value) FROM blobs WHERE key='calibration'"), before);
    EXPECT_EQ(scalar(fx.store(), "SELECT count(*) FROM blobs"), "3");
}

// Without consent a save does nothing and says nothing; while recording without a key it stores
// nothing either, but reports why.
TEST(PersistArtefacts, Gates) {
    TempDir dir;
    ArtefactStore fx(dir.path);
    ASSERT_TRUE(storage_of(fx.app).withdraw_consent(1));
    fx.app.status_message = "untouched";
    persist_artefacts(fx.app);
    EXPECT_EQ(fx.app.status_message, "untouched");
    EXPECT_EQ(scalar(fx.store(), "SELECT count(*) FROM blobs"), "0");

    // Recording is turned on again so that the save gets past the first gate and the missing key
    // is what stops it.
    storage_of(fx.app).begin_recording();
    storage_of(fx.app).use_key(std::nullopt);
    persist_artefacts(fx.app);
    EXPECT_EQ(fx.app.status_message, "Could not persist model artefacts: encryption unavailable");
    EXPECT_EQ(scalar(fx.store(), "SELECT count(*) FROM blobs"), "0");
}

TEST(PersistArtefacts, StopsAtTheFirstFailedArtefact) {
    TempDir dir;
    ArtefactStore fx(dir.path);
    // Only the book's insert is refused. The model goes before it and stays stored, while the
    // calibration, which comes after it, must not appear.
    exec(fx.store(), "CREATE TRIGGER full BEFORE INSERT ON blobs WHEN NEW.key='signature_book' "
                     "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;");
    persist_artefacts(fx.app);
    settle_writes(fx.app);
    EXPECT_EQ(fx.app.status_message, "Could not persist model artefacts: database or disk is full");
    EXPECT_EQ(rows(fx.store(), "SELECT key FROM blobs"), (std::vector<std::vector<std::string>>{{"reward_model"}}));
}

TEST(PersistArtefacts, UnwritableRecordIsASerializeFailure) {
    TempDir dir;
    ArtefactStore fx(dir.path);
    // A lone 0xFF byte is not valid UTF-8, so the book cannot be turned into JSON text. The model
    // was stored before the book was reached.
    test::changed_book(fx.app).users[0].display_name = "\xff";
    persist_artefacts(fx.app);
    settle_writes(fx.app);
    // Only the start of the message is compared, which leaves the wording of the cause after it
    // free.
    EXPECT_EQ(fx.app.status_message.rfind("Could not persist model artefacts: serialize encrypted artefact: ", 0), 0u)
        << fx.app.status_message;
    EXPECT_EQ(rows(fx.store(), "SELECT key FROM blobs"), (std::vector<std::vector<std::string>>{{"reward_model"}}));
}

// The sealed bytes as hex, for telling whether a record was rewritten: equal hex means it was not
// sealed again, even if its content is the same. The key is pasted into the SQL, so it must hold
// no quote.
std::string stored_hex(Store& store, const std::string& blob_key) {
    return scalar(store, "SELECT hex(value) FROM blobs WHERE key='" + blob_key + "'");
}

// An unchanged book is stored once: later saves seal the model and the calibration
// afresh and leave the stored book's bytes as they are.
TEST(PersistArtefacts, StoresAnUnchangedBookOnce) {
    TempDir dir;
    ArtefactStore fx(dir.path);
    persist_artefacts(fx.app);
    const std::string book = stored_hex(fx.store(), "signature_book");
    const std::string model = stored_hex(fx.store(), "reward_model");
    persist_artefacts(fx.app);
    EXPECT_EQ(stored_hex(fx.store(), "signature_book"), book);
    EXPECT_NE(stored_hex(fx.store(), "reward_model"), model);
    EXPECT_EQ(fx.opened("signature_book"), write_signature_book(fx.app.identity.viewers.book()).value());
}

// After each operation that changes the book the next save stores it, and an App
// loading the store afterwards reads the latest book.
TEST(PersistArtefacts, StoresTheBookAfterEachChange) {
    const struct {
        const char* change;
        void (*apply)(App& app);
    } cases[] = {
        {"enrolment",
         [](App& app) {
             app.session.session_stats.likes = 1;
             app.panel.enroll_name = "Cy";
             enroll_current_session(app);
         }},
        {"forget", [](App& app) { forget_signature(app, app.identity.viewers.book().users[0].user_id); }},
        {"load",
         [](App& app) {
             const SignatureBook held = app.identity.viewers.book();
             // Drops a user in memory only, so the store still holds the full book and the load
             // has a difference to undo.
             test::changed_book(app).users.pop_back();  // as it was before the load, unstored
             load_artefacts(app);
             // A failed ASSERT here leaves only this lambda; the rest of the case still runs.
             ASSERT_EQ(app.identity.viewers.book(), held);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        TempDir dir;
        {
            ArtefactStore fx(dir.path);
            persist_artefacts(fx.app);
            // Read before the change, because forgetting a signature saves by itself; read
            // afterwards, the bytes would already be the new ones and the next save would leave
            // them alone.
            const std::string before = stored_hex(fx.store(), "signature_book");
            c.apply(fx.app);
            persist_artefacts(fx.app);
            // This holds for the load case too: the loaded book equals the stored one, but loading
            // counts as a change, so the next save seals it again.
            EXPECT_NE(stored_hex(fx.store(), "signature_book"), before);
            EXPECT_EQ(fx.opened("signature_book"), write_signature_book(fx.app.identity.viewers.book()).value());

            ArtefactStore restarted(dir.path);
            // The fixture starts with the sample book, which is also the expected result of the
            // load case. Emptying it first means that only a working load can make the comparison
            // below pass.
            restarted.app.identity.viewers.replace(SignatureBook{});
            load_artefacts(restarted.app);
            EXPECT_EQ(restarted.app.identity.viewers.book(), fx.app.identity.viewers.book());
        }
    }
}

// A book that could not be stored is stored by the next save that can.
TEST(PersistArtefacts, RetriesTheBookAfterAFailedSave) {
    TempDir dir;
    ArtefactStore fx(dir.path);
    persist_artefacts(fx.app);
    forget_signature(fx.app, fx.app.identity.viewers.book().users[1].user_id);
    // The rows exist by now, so a save updates them, and the trigger therefore watches UPDATE
    // where the earlier test watched INSERT.
    exec(fx.store(), "CREATE TRIGGER full BEFORE UPDATE ON blobs WHEN NEW.key='calibration' "
                     "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;");
    persist_artefacts(fx.app);  // the book is stored, the calibration is not
    settle_writes(fx.app);
    EXPECT_EQ(fx.app.status_message, "Could not persist model artefacts: database or disk is full");
    exec(fx.store(), "DROP TRIGGER full; CREATE TRIGGER full BEFORE UPDATE ON blobs WHEN NEW.key='signature_book' "
                     "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;");
    forget_signature(fx.app, fx.app.identity.viewers.book().users[0].user_id);  // its save fails on the book
    // The sample book has two users. The first forget was stored and left one; the second was
    // refused, so the store still holds that one user while the App's book is empty.
    EXPECT_EQ(fx.opened("signature_book"), write_signature_book(SignatureBook{{sample_book().users[0]}}).value());
    exec(fx.store(), "DROP TRIGGER full");
    // Nothing has changed since the refused save, so the book is written here only if a failed
    // attempt does not count as stored.
    persist_artefacts(fx.app);
    EXPECT_EQ(fx.opened("signature_book"), R"({"users":[]})");
}

TEST(LoadArtefacts, ReadsBackWhatWasPersisted) {
    TempDir dir;
    ArtefactStore fx(dir.path);
    persist_artefacts(fx.app);
    // This overload returns what it read and is given only the store and the key, so the App's own
    // values remain to compare against.
    const LoadedArtefacts loaded = load_artefacts(fx.store(), *storage_of(fx.app).key());
    ASSERT_TRUE(loaded.reward_model && loaded.signature_book && loaded.calibration);
    EXPECT_TRUE(*loaded.reward_model == fx.app.learning.reward_model);
    EXPECT_EQ(*loaded.signature_book, fx.app.identity.viewers.book());
    EXPECT_EQ(*loaded.calibration, fx.app.identity.calibration);
}

TEST(LoadArtefacts, EachArtefactFailsOnItsOwn) {
    TempDir dir;
    ArtefactStore fx(dir.path);
    const Key& key = *storage_of(fx.app).key();
    // Nothing has been saved yet, and an absent record gives an empty result.
    EXPECT_FALSE(load_artefacts(fx.store(), key).reward_model);

    // A good model with an unknown member, a damaged book, a calibration without `trained`.
    std::string model = write_reward_model(fx.app.learning.reward_model).value();
    // Position 1 is just after the opening brace, and the trailing comma joins the new member to
    // those that follow, so the text stays valid JSON.
    model.insert(1, R"("extra":[1,2],)");
    ASSERT_TRUE(fx.store().put_blob("reward_model", ArtefactCipher::seal(key, bytes_of(model)).value()));
    // The cut-off text is sealed properly under the right key, so it opens and fails only when it
    // is parsed.
    ASSERT_TRUE(fx.store().put_blob("signature_book", ArtefactCipher::seal(key, bytes_of(R"({"users":[)")).value()));
    ASSERT_TRUE(fx.store().put_blob(
        "calibration",
        ArtefactCipher::seal(key, bytes_of(R"({"temperature":6.0,"bias":1.5,"min_evidence":0.3})")).value()));
    LoadedArtefacts loaded = load_artefacts(fx.store(), key);
    ASSERT_TRUE(loaded.reward_model);
    EXPECT_TRUE(*loaded.reward_model == fx.app.learning.reward_model);
    EXPECT_FALSE(loaded.signature_book);
    EXPECT_FALSE(loaded.calibration);

    // Another key opens nothing; a blob too short to hold a nonce and a TEXT value neither.
    EXPECT_FALSE(load_artefacts(fx.store(), test_key(2)).reward_model);
    // The model loaded under this same key a moment ago, so its failure below comes from this
    // 5-byte value.
    ASSERT_TRUE(fx.store().put_blob("reward_model", std::vector<std::uint8_t>(5, 0)));
    exec(fx.store(), "UPDATE blobs SET value='text' WHERE key='calibration'");
    loaded = load_artefacts(fx.store(), key);
    EXPECT_FALSE(loaded.reward_model);
    EXPECT_FALSE(loaded.calibration);
}

}  // namespace
}  // namespace kova
