// Enrolling the running session into the signature book, and forgetting viewers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/enroll_current_session.hpp"
#include "support/changed_book.hpp"
#include "app/session_log.hpp"
#include "app/storage.hpp"
#include "app/identity_app.hpp"
#include "app/run_identity_probe.hpp"
#include "store/artefacts.hpp"

namespace kova::test {
namespace {

// The tests fill the session's statistics with build_session, often put viewers straight into the
// book through changed_book, and then call enroll_current_session or forget_signature. An
// enrolment that is not refused looks for a viewer by the typed name, merges the session into that
// record or appends a new one, saves the book and runs the probe. Forgetting removes records by
// id, then saves and probes as well. Results are read from the book, the probe state, the status
// line and, once the writes have settled, the store. The fixture's now supplies the time stamps,
// so tests move it by hand.
const std::string kNoKeyReport = "Could not persist model artefacts: encryption unavailable";

// The book's order is kept, so comparisons with this list also show whether an enrolment reordered
// the viewers.
std::vector<std::string> names_of(const SignatureBook& book) {
    std::vector<std::string> out;
    for (const auto& u : book.users) out.push_back(u.display_name);
    return out;
}

std::vector<std::string> ids_of(const SignatureBook& book) {
    std::vector<std::string> out;
    for (const auto& u : book.users) out.push_back(u.user_id);
    return out;
}

struct RefusalCase {
    bool consent;
    std::uint32_t likes;
    const char* message;
};

class EnrolmentRefusal : public IdentityTest, public ::testing::WithParamInterface<RefusalCase> {};

// A refusal sets its message and changes nothing else; consent is checked first.
TEST_P(EnrolmentRefusal, SetsMessageAndChangesNothing) {
    // The fixture starts with consent granted, so only the cases without it have to withdraw it. A
    // withdrawal that failed would leave the wrong refusal under test, hence the ASSERT.
    if (!GetParam().consent) {
        ASSERT_TRUE(storage_of(app).withdraw_consent(now));
    }
    build_session(app.session.session_stats, 3, GetParam().likes);
    // User A is the name an untouched enroll_name enrols under, so an enrolment let through by
    // mistake would merge into this record and show up as a changed book.
    test::changed_book(app).users.push_back(make_user("id-1", "User A", std::vector<float>(80, 0.1f),
                                                 std::vector<float>(80, 0.05f)));
    // This has to be a copy: a reference would compare the book with itself and always agree.
    const SignatureBook before = app.identity.viewers.book();
    app.identity.probe_state.unknown_percent = 42.0f;

    enroll_current_session(app);

    EXPECT_EQ(app.status_message, GetParam().message);
    EXPECT_EQ(app.identity.viewers.book(), before);
    EXPECT_EQ(app.identity.probe_state.unknown_percent, 42.0f);  // the probe did not run
}

// The first case fails both checks, so its message fixes their order. The second has likes, which
// shows that missing consent is enough for a refusal.
INSTANTIATE_TEST_SUITE_P(
    Enrolment, EnrolmentRefusal,
    ::testing::Values(RefusalCase{false, 0, "Enable local learning before enrolling an identity signature."},
                      RefusalCase{false, 2, "Enable local learning before enrolling an identity signature."},
                      RefusalCase{true, 0, "Add at least one like before enrolling this session."}));

using Enrolment = IdentityTest;

TEST_F(Enrolment, FirstEnrolmentStoresTheSessionVector) {
    build_session(app.session.session_stats, 3, 1);
    enroll_current_session(app);

    ASSERT_EQ(app.identity.viewers.book().users.size(), 1u);
    const UserSignature& u = app.identity.viewers.book().users[0];
    EXPECT_EQ(u.display_name, "User A");
    // 36 characters is the length of a UUID in text form: 32 hexadecimal digits and 4 hyphens.
    EXPECT_EQ(u.user_id.size(), 36u);
    EXPECT_EQ(u.mean, as_vector(session_vector()));
    // Entry 72 is the like rate, here 1 like in 3 frames. The comparison is exact, so the expected
    // value is written as a float division and not as a rounded decimal.
    EXPECT_EQ(u.mean[72], 1.0f / 3.0f);
    EXPECT_EQ(u.mean[77], 1.0f / 50.0f);
    EXPECT_EQ(u.mean[78], 3.0f / 200.0f);
    EXPECT_EQ(u.mean[79], 1.0f);  // 5 s old, far past 0.6 s
    EXPECT_EQ(u.var, std::vector<float>(80, 0.05f));
    EXPECT_EQ(u.n_sessions, 1u);
    EXPECT_EQ(u.created_at, now);
    EXPECT_EQ(u.updated_at, now);
    // The probe ran afterwards and sees the new viewer.
    ASSERT_EQ(app.identity.probe_state.matches.size(), 1u);
    EXPECT_EQ(app.identity.probe_state.matches[0].user_id, u.user_id);
}

TEST_F(Enrolment, AFailedSaveReportReplacesTheMessage) {
    // Without a key the book cannot be encrypted, so the save after the enrolment fails.
    storage_of(app).use_key(std::nullopt);
    build_session(app.session.session_stats, 3, 1);
    enroll_current_session(app);
    // The failure must win over the success message, because the new signature now exists in
    // memory only and the user would otherwise take it for stored.
    EXPECT_EQ(app.status_message, kNoKeyReport);
    EXPECT_EQ(app.identity.viewers.book().users.size(), 1u);  // the book keeps the change
}

TEST_F(Enrolment, SuccessMessageAndSavedBook) {
    build_session(app.session.session_stats, 3, 1);
    app.panel.enroll_name = "Alice";
    enroll_current_session(app);
    EXPECT_EQ(app.status_message, "Updated signature for Alice using 3 frame(s) and 1 like(s).");

    // Saves are handed to the recorder's writer, so the test waits for it before reading the store
    // directly; without the wait the book might not be there yet.
    settle_writes(app);
    const LoadedArtefacts stored = load_artefacts(*storage_of(app).store(), *storage_of(app).key());
    ASSERT_TRUE(stored.signature_book.has_value());
    EXPECT_EQ(*stored.signature_book, app.identity.viewers.book());
}

// Re-enrolling an unchanged session keeps the mean and shrinks the variance towards 0.005.
TEST_F(Enrolment, SameSessionTwiceHalvesTheVariance) {
    build_session(app.session.session_stats, 3, 1);
    enroll_current_session(app);
    // Copied, because the next enrolment writes into the same record and a reference would follow
    // the change.
    const std::vector<float> first_mean = app.identity.viewers.book().users[0].mean;
    const std::int64_t created = now;

    now += 1000;
    enroll_current_session(app);
    ASSERT_EQ(app.identity.viewers.book().users.size(), 1u);
    // This reference is read again after the later enrolments. That works only because enrolling a
    // known viewer changes the record in place and never adds one, so the vector does not move its
    // elements.
    const UserSignature& u = app.identity.viewers.book().users[0];
    EXPECT_EQ(u.n_sessions, 2u);
    EXPECT_EQ(u.mean, first_mean);
    // An unchanged session differs from the mean by 0, so only the old variance counts, weighted
    // with the sessions before: (0 + 0.05 × 1) / 2 = 0.025.
    for (float v : u.var) EXPECT_EQ(v, 0.025f);
    EXPECT_EQ(u.created_at, created);
    EXPECT_EQ(u.updated_at, now);

    enroll_current_session(app);
    for (float v : u.var) EXPECT_NEAR(v, 0.0166667f, 1e-7f);  // 0.025 × 2 / 3

    for (int i = 0; i < 17; ++i) enroll_current_session(app);
    EXPECT_EQ(u.n_sessions, 20u);
    EXPECT_EQ(u.mean, first_mean);
    // Plain division would give 0.05 / 20 = 0.0025, so the exact 0.005 shows the floor at work.
    for (float v : u.var) EXPECT_EQ(v, 0.005f);  // 0.05 / n reaches the floor at n = 10
}

// A re-enrolment changes a viewer and leaves the book's size as it was: the probe
// that follows reads the changed record.
TEST_F(Enrolment, TheProbeReadsTheRecordAsTheEnrolmentLeftIt) {
    build_session(app.session.session_stats, 3, 1);
    enroll_current_session(app);
    build_session(app.session.session_stats, 9, 4);  // the session moves on
    now += 1000;
    // Probes the changed session against the record as first enrolled, to have a distance that the
    // enrolment must then alter.
    run_identity_probe(app, now);
    ASSERT_EQ(app.identity.probe_state.matches.size(), 1u);
    const ProbeMatch before = app.identity.probe_state.matches[0];

    enroll_current_session(app);
    // A state with no earlier probe in it serves as the reference. If the app's probe kept
    // anything worked out from the old record because the number of viewers is the same, its
    // figures would differ from these.
    ProbeState fresh;
    probe_session(fresh, app.session.session_stats, app.identity.viewers.book(), app.identity.calibration, now);
    ASSERT_EQ(app.identity.probe_state.matches.size(), 1u);
    EXPECT_NE(app.identity.probe_state.matches[0].distance, before.distance);
    EXPECT_EQ(app.identity.probe_state.matches[0].distance, fresh.matches[0].distance);
    EXPECT_EQ(app.identity.probe_state.matches[0].similarity, fresh.matches[0].similarity);
}

TEST_F(Enrolment, MergeMovesTheMeanAndFloorsTheVariance) {
    build_session(app.session.session_stats, 1, 1);  // like rate 1, latent variances 0
    std::vector<float> var(80, 0.05f);
    var[30] = 0.001f;
    std::vector<float> mean(80, 0.2f);
    // Entry 30 is prepared for the floor: the session's value there is 0 too, so nothing but the
    // halved stored variance remains.
    mean[30] = 0.0f;
    test::changed_book(app).users.push_back(make_user("id-1", "User A", mean, var));

    enroll_current_session(app);
    const UserSignature& u = app.identity.viewers.book().users[0];
    EXPECT_EQ(u.n_sessions, 2u);
    // Like rate: d = 0.8, mean' = 0.6, var' = (0.8 × 0.4 + 0.05) / 2.
    EXPECT_NEAR(u.mean[72], 0.6f, 1e-6f);
    // 0.8 is the distance of the session's value 1 from the old mean 0.2, and 0.4 its distance
    // from the new mean 0.2 + 0.8 / 2 = 0.6. The divisor is the new session count.
    EXPECT_NEAR(u.var[72], 0.185f, 1e-6f);
    // A latent variance entry: d = -0.2, mean' = 0.1, var' = (0.02 + 0.05) / 2.
    EXPECT_NEAR(u.mean[24], 0.1f, 1e-6f);
    EXPECT_NEAR(u.var[24], 0.035f, 1e-6f);
    // d = 0 and a small stored variance: 0.0005 is lifted to the floor.
    EXPECT_EQ(u.mean[30], 0.0f);
    EXPECT_EQ(u.var[30], 0.005f);
    EXPECT_EQ(u.user_id, "id-1");
    // The 5 comes from the stored record: a merge moves updated_at only.
    EXPECT_EQ(u.created_at, 5);
    EXPECT_EQ(u.updated_at, now);
}

// Stored vectors of another length are brought to 80 entries before the merge: extra
// entries are dropped, missing means take the session's value, missing variances 0.05.
TEST_F(Enrolment, StoredVectorsOfOtherLengthsAreConformed) {
    build_session(app.session.session_stats, 3, 1);
    const std::vector<float> x = as_vector(session_vector());
    // All the stored means are cut from or padded onto x itself, so once they are conformed the
    // difference is 0 in every entry. The merge must then return x exactly and halve each variance
    // from 0.05 to 0.025, while a surviving 9 or a gap filled with 0 would show.
    std::vector<float> long_mean = x;
    long_mean.resize(100, 9.0f);
    const std::vector<float> short_mean(x.begin(), x.begin() + 30);
    test::changed_book(app).users.push_back(make_user("long", "Long", long_mean, std::vector<float>(10, 0.05f)));
    test::changed_book(app).users.push_back(make_user("short", "Short", short_mean, std::vector<float>(120, 0.05f)));
    test::changed_book(app).users.push_back(make_user("empty", "Empty", {}, {}));

    // Each name matches its stored record, so the three calls update the three viewers and the
    // book stays at that size.
    for (const char* name : {"Long", "Short", "Empty"}) {
        app.panel.enroll_name = name;
        enroll_current_session(app);
    }
    ASSERT_EQ(app.identity.viewers.book().users.size(), 3u);
    for (const UserSignature& u : app.identity.viewers.book().users) {
        SCOPED_TRACE(u.display_name);
        EXPECT_EQ(u.n_sessions, 2u);
        EXPECT_EQ(u.mean, x);
        EXPECT_EQ(u.var, std::vector<float>(80, 0.025f));
    }
}

struct NameCase {
    const char* stored;
    const char* typed;
    bool same_viewer;
};

class EnrolmentName : public IdentityTest, public ::testing::WithParamInterface<NameCase> {};

// Surrounding Unicode white space and ASCII case do not make a new viewer; anything else does.
TEST_P(EnrolmentName, MatchesStoredViewer) {
    build_session(app.session.session_stats, 3, 1);
    test::changed_book(app).users.push_back(make_user("id-1", GetParam().stored, std::vector<float>(80, 0.1f),
                                                 std::vector<float>(80, 0.05f)));
    app.panel.enroll_name = GetParam().typed;
    enroll_current_session(app);

    EXPECT_EQ(app.panel.enroll_name, GetParam().typed);  // the field keeps its text
    if (GetParam().same_viewer) {
        ASSERT_EQ(app.identity.viewers.book().users.size(), 1u);
        // Two sessions tell a merge from an enrolment that was dropped, and the stored spelling
        // must outlast the typed one.
        EXPECT_EQ(app.identity.viewers.book().users[0].n_sessions, 2u);
        EXPECT_EQ(app.identity.viewers.book().users[0].display_name, GetParam().stored);
    } else {
        ASSERT_EQ(app.identity.viewers.book().users.size(), 2u);
        EXPECT_EQ(app.identity.viewers.book().users[0].n_sessions, 1u);
        EXPECT_NE(app.identity.viewers.book().users[1].display_name, GetParam().stored);
    }
}

// Trimming has to work on whole UTF-8 characters, not on bytes. U+0085 is encoded as C2 85, so a
// lone byte 85 is not white space, and E3 80 is only the beginning of U+3000 (E3 80 80); both stay
// part of the name and make a new viewer. Alic and Alicee show that neither name may be just a
// prefix of the other.
INSTANTIATE_TEST_SUITE_P(
    Enrolment, EnrolmentName,
    ::testing::Values(NameCase{"Alice", "alice", true}, NameCase{"Alice", " \tALICE\r\n", true},
                      NameCase{"Alice", "\u3000Alice\u3000", true},
                      NameCase{"Alice", "\u00A0aLiCe\u2029", true},
                      NameCase{"Alice", "\u1680\u2000\u200A\u0085Alice\u2028\u202F\u205F\v\f", true},
                      NameCase{"Élodie", "ÉLODIE", true},   // only the ASCII letters fold
                      NameCase{"Élodie", "élodie", false},  // É and é are different viewers
                      NameCase{"Alice", "Alice\u200B", false},  // zero-width space is not white space
                      NameCase{"Alice", "Al ice", false}, NameCase{"Alice", "Alic", false},
                      NameCase{"Alice", "Alicee", false}, NameCase{"Alice", "Alice\x85", false},
                      NameCase{"Alice", "Alice\xE3\x80", false}));

TEST_F(Enrolment, UpdateMessageShowsTheStoredName) {
    build_session(app.session.session_stats, 3, 1);
    test::changed_book(app).users.push_back(make_user("id-1", "Alice", std::vector<float>(80, 0.1f),
                                                 std::vector<float>(80, 0.05f)));
    // The typed text differs in case and spacing, so the message can show Alice only by taking the
    // name from the record.
    app.panel.enroll_name = "\u3000ALICE ";
    enroll_current_session(app);
    EXPECT_EQ(app.status_message, "Updated signature for Alice using 3 frame(s) and 1 like(s).");
}

TEST_F(Enrolment, BlankNameTakesTheNextUserNumber) {
    build_session(app.session.session_stats, 3, 1);
    // A name that is empty once trimmed counts as blank.
    app.panel.enroll_name = " \u3000\t";
    enroll_current_session(app);
    EXPECT_EQ(names_of(app.identity.viewers.book()), std::vector<std::string>{"User 1"});

    test::changed_book(app).users.push_back(make_user("id-2", "Bob", {}, {}));
    app.panel.enroll_name = "";
    enroll_current_session(app);
    // The number is the count of viewers plus one, not the lowest free one: an empty book gives
    // User 1, and with User 1 and Bob in it the next is User 3 although there is no User 2.
    EXPECT_EQ(names_of(app.identity.viewers.book()), (std::vector<std::string>{"User 1", "Bob", "User 3"}));
    // The generated name goes into the book only; the field stays blank, so the next blank
    // enrolment is numbered afresh.
    EXPECT_EQ(app.panel.enroll_name, "");
}

// "User 3" left over after a removal, in another case, is updated rather than duplicated.
TEST_F(Enrolment, BlankNameUpdatesAnExistingNumberedUser) {
    build_session(app.session.session_stats, 3, 1);
    test::changed_book(app).users.push_back(make_user("id-1", "Ann", std::vector<float>(80, 0.1f),
                                                 std::vector<float>(80, 0.05f)));
    test::changed_book(app).users.push_back(make_user("id-3", "uSER 3", std::vector<float>(80, 0.1f),
                                                 std::vector<float>(80, 0.05f)));
    // Two viewers give the name User 3, which then goes through the same case-insensitive lookup
    // as a typed name and finds uSER 3.
    app.panel.enroll_name = "  ";
    enroll_current_session(app);
    EXPECT_EQ(names_of(app.identity.viewers.book()), (std::vector<std::string>{"Ann", "uSER 3"}));
    EXPECT_EQ(app.identity.viewers.book().users[1].n_sessions, 2u);
    EXPECT_EQ(app.status_message, "Updated signature for uSER 3 using 3 frame(s) and 1 like(s).");
}

// A book read from an artefact may hold two records that match the typed name: the
// first one in book order is the one updated.
TEST_F(Enrolment, FirstMatchingRecordIsUpdated) {
    build_session(app.session.session_stats, 3, 1);
    for (const char* name : {"Ann", "Sam", "SAM"})
        test::changed_book(app).users.push_back(make_user(name, name, std::vector<float>(80, 0.1f),
                                                     std::vector<float>(80, 0.05f)));
    // Equals neither stored spelling exactly, so both Sam and SAM match only by folding case and
    // book order has to decide.
    app.panel.enroll_name = "sam";
    enroll_current_session(app);
    ASSERT_EQ(app.identity.viewers.book().users.size(), 3u);
    EXPECT_EQ(app.identity.viewers.book().users[0].n_sessions, 1u);
    EXPECT_EQ(app.identity.viewers.book().users[1].n_sessions, 2u);
    EXPECT_EQ(app.identity.viewers.book().users[2].n_sessions, 1u);
}

TEST_F(Enrolment, NewViewersGetDistinctIds) {
    build_session(app.session.session_stats, 3, 1);
    app.panel.enroll_name = "One";
    enroll_current_session(app);
    app.panel.enroll_name = "Two";
    enroll_current_session(app);
    ASSERT_EQ(app.identity.viewers.book().users.size(), 2u);
    // forget_signature removes by id, so a shared id would make forgetting one viewer remove the
    // other as well.
    EXPECT_NE(app.identity.viewers.book().users[0].user_id, app.identity.viewers.book().users[1].user_id);
}

using Forget = IdentityTest;

TEST_F(Forget, RemovesExactlyThatIdEvenWithDuplicateNames) {
    build_session(app.session.session_stats, 3, 1);
    for (const char* id : {"a", "b", "c"})
        test::changed_book(app).users.push_back(make_user(id, "Sam", std::vector<float>(80, 0.1f),
                                                     std::vector<float>(80, 0.05f)));
    forget_signature(app, "b");
    EXPECT_EQ(ids_of(app.identity.viewers.book()), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(app.status_message, "Identity signature removed.");  // replaces the save report
    // One match for each viewer left: forgetting runs the probe again on the smaller book.
    EXPECT_EQ(app.identity.probe_state.matches.size(), 2u);

    forget_signature(app, "A");  // ids compare exactly
    EXPECT_EQ(ids_of(app.identity.viewers.book()), (std::vector<std::string>{"a", "c"}));
}

// The Forget button passes the id of a record in the book; every record with it goes.
TEST_F(Forget, IdTakenFromTheBookItself) {
    const std::string x = "5b1a5f8e-0000-4000-8000-00000000000a";
    const std::string y = "5b1a5f8e-0000-4000-8000-00000000000b";
    for (const std::string& id : {x, y, x, y})
        test::changed_book(app).users.push_back(make_user(id, "Sam", {}, {}));
    // The argument is a string inside the first record to go. Erasing moves later records forward,
    // so an id read through this reference midway could turn from x into y; with the ids
    // alternating, that would leave the wrong records behind.
    forget_signature(app, app.identity.viewers.book().users[0].user_id);
    EXPECT_EQ(ids_of(app.identity.viewers.book()), (std::vector<std::string>{y, y}));
}

TEST_F(Forget, RemovingTheOnlyUserLeavesAllUnknown) {
    build_session(app.session.session_stats, 3, 1);
    enroll_current_session(app);
    // Makes sure there was a match to lose, so that the empty list below is the result of
    // forgetting.
    ASSERT_EQ(app.identity.probe_state.matches.size(), 1u);
    forget_signature(app, app.identity.viewers.book().users[0].user_id);
    EXPECT_TRUE(app.identity.viewers.book().users.empty());
    EXPECT_TRUE(app.identity.probe_state.matches.empty());
    EXPECT_EQ(app.identity.probe_state.unknown_percent, 100.0f);
}

TEST_F(Forget, SavesTheSmallerBook) {
    build_session(app.session.session_stats, 3, 1);
    app.panel.enroll_name = "One";
    enroll_current_session(app);
    app.panel.enroll_name = "Two";
    enroll_current_session(app);
    // New viewers are appended, so the first record is One.
    forget_signature(app, app.identity.viewers.book().users[0].user_id);

    settle_writes(app);
    const LoadedArtefacts stored = load_artefacts(*storage_of(app).store(), *storage_of(app).key());
    ASSERT_TRUE(stored.signature_book.has_value());
    // The book was saved three times, with One, with both and with Two alone; the store must hold
    // the last of these.
    EXPECT_EQ(names_of(*stored.signature_book), std::vector<std::string>{"Two"});
}

}  // namespace
}  // namespace kova::test
