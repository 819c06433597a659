// The simulated viewer's timing against the App, and the driver that runs only the
// updates that matter against the one that runs every update.
#include <gtest/gtest.h>

#include "eval/experiments.hpp"
#include "eval/evaluation.hpp"
#include "eval/screen.hpp"
#include "eval/stats.hpp"

namespace kova::eval {
namespace {

// Plays a seeded viewer against the app frame by frame and checks when answers land, then repeats
// runs under both stepping modes and compares what they leave behind. The fixture calls
// run_in_memory() once per suite, before the suite's first test opens a screen, and the
// parameterised suite inherits that. Comparisons between runs use exact equality, so a clock or
// random draw that differs by one step shows up. The grid arithmetic needs no app and is tested
// without the fixture.
struct InMemory : ::testing::Test {
    static void SetUpTestSuite() { run_in_memory(); }
};

// One sixtieth of a second is 16,666,666.67 ns, so update 1 falls at 16,666,667. The search is
// strict: a press 1 ns earlier still gets update 1, while a press exactly on it waits for update
// 2.
TEST(UpdateGrid, UpdatesAreSixtyASecondAndAPressIsTakenByTheNextOne) {
    EXPECT_EQ(update_ns(0), 0);
    EXPECT_EQ(update_ns(1), 16'666'667);
    EXPECT_EQ(update_ns(60), 1'000'000'000);
    EXPECT_EQ(first_update_after(0), 1);
    EXPECT_EQ(first_update_after(16'666'666), 1);
    EXPECT_EQ(first_update_after(16'666'667), 2);
    EXPECT_EQ(first_update_after(999'999'999), 60);
}

// A like is recorded with the reaction time from the frame's choice to the first
// update after the press; a reaction at or past the limit is a timeout, whether the
// limit is the program's or the "scene seconds" slider was moved.
TEST_F(InMemory, AnswersArriveAtTheFirstUpdateAfterThePress) {
    // 0.0 stands for leaving the slider alone, which gives the 2200 ms limit; 1.8 and 3.0 lie on
    // either side of it.
    for (const float scene_seconds : {0.0f, 1.8f, 3.0f}) {
        SCOPED_TRACE(scene_seconds);
        auto screen = open_screen(run_start_ms(0, 3), Stepping::answers_only, Taste{TasteKind::random_liker});
        if (scene_seconds > 0.0f) set_scene_seconds(screen->app, scene_seconds);
        Viewer viewer = reference_viewer(TasteKind::random_liker, Rhythm::slow, 11);
        const double limit_ms = static_cast<double>(frame_time_limit(screen->app).count()) / 1e6;
        const double usual_ms = static_cast<double>(default_frame_time_limit().count()) / 1e6;
        EXPECT_NEAR(limit_ms, scene_seconds > 0.0f ? scene_seconds * 1000.0 : 2200.0, 0.001);
        int likes = 0, timeouts = 0, late_likes = 0;
        for (int frame = 0; frame < 60; ++frame) {
            // Drawing from a copy reveals the coming reaction time without advancing the real
            // viewer, so play_frame can still draw the same one.
            Viewer ahead = viewer;
            const double reaction_ms = ahead.reaction_seconds() * 1000.0;
            const double rt_before = session_figures(screen->app).rt_sum;
            // A frame may add more than one answer, so the size beforehand is the index of the
            // first new one.
            const std::size_t answered = screen->answers.size();
            play_frame(*screen, viewer);
            ASSERT_GT(screen->answers.size(), answered);
            if (screen->answers[answered].liked) {
                ++likes;
                if (reaction_ms >= usual_ms) ++late_likes;
                const double rt = session_figures(screen->app).rt_sum - rt_before;
                // The difference in rt_sum is what this frame added. An update lasts about 16.7
                // ms, so a 500 ms reaction may be recorded as up to 517 ms; the 1 ms below allows
                // for rounding.
                EXPECT_GE(rt + 1.0, reaction_ms) << "frame " << frame;
                EXPECT_LE(rt, reaction_ms + 17.0) << "frame " << frame;
            }
            // Greater or equal, because a reaction exactly at the limit is already too late.
            if (reaction_ms >= limit_ms) {
                ++timeouts;
                EXPECT_FALSE(screen->answers[answered].liked) << "frame " << frame;
            }
        }
        // Keeps the checks inside the loop from passing merely because hardly any frame was liked.
        EXPECT_GT(likes, 3);
        if (limit_ms > usual_ms) {
            EXPECT_GT(late_likes, 0);  // likes that the usual limit would have made timeouts
        } else {
            // Here the limit is 1.8 s or the usual one, so a reaction past the usual limit has
            // timed out and cannot be a like.
            EXPECT_EQ(late_likes, 0);
            EXPECT_GT(timeouts, 3);
        }
    }
}

struct Case {
    TasteKind taste;
    Rhythm rhythm;
    Start start;
};

class SteppingTest : public InMemory, public ::testing::WithParamInterface<Case> {};

void expect_same_answers(const Screen& a, const Screen& b) {
    // A fatal assertion leaves just this helper, which is enough to keep the loop from indexing
    // past the shorter list; the calling test carries on.
    ASSERT_EQ(a.answers.size(), b.answers.size());
    for (std::size_t i = 0; i < a.answers.size(); ++i) {
        EXPECT_EQ(a.answers[i].liked, b.answers[i].liked) << "answer " << i;
        EXPECT_EQ(a.answers[i].inside, b.answers[i].inside) << "answer " << i;
        EXPECT_EQ(a.answers[i].latent, b.answers[i].latent) << "answer " << i;
    }
}

void expect_same_probe(const ProbeState& a, const ProbeState& b) {
    ASSERT_EQ(a.matches.size(), b.matches.size());
    for (std::size_t i = 0; i < a.matches.size(); ++i) {
        EXPECT_EQ(a.matches[i].display_name, b.matches[i].display_name);
        EXPECT_EQ(a.matches[i].share, b.matches[i].share);
    }
    EXPECT_EQ(a.unknown_percent, b.unknown_percent);
    EXPECT_EQ(a.evidence, b.evidence);
}

TEST_P(SteppingTest, SkippingTheQuietUpdatesChangesNothing) {
    const Case c = GetParam();
    std::unique_ptr<Screen> screens[2];
    for (Stepping stepping : {Stepping::answers_only, Stepping::every_update}) {
        // The enumerator's value picks the slot, so the two stepping modes must have the values 0
        // and 1.
        auto& screen = screens[static_cast<int>(stepping)];
        screen = open_screen(run_start_ms(0, 5), stepping, Taste{c.taste});
        if (c.start == Start::entertainment) choose_mode(screen->app, Mode::Entertainment);
        // Each pass builds a new viewer from the same seed; sharing one would give the second
        // screen later draws and different answers.
        Viewer viewer = reference_viewer(c.taste, c.rhythm, 21);
        while (screen->answers.size() < 60) play_frame(*screen, viewer);
    }
    const Screen& quick = *screens[0];
    const Screen& every = *screens[1];
    // Equal update numbers show that both clocks stopped at the same moment, not just after
    // equally many answers.
    EXPECT_EQ(quick.update, every.update);
    expect_same_answers(quick, every);
    EXPECT_EQ(session_likes(quick.app), session_likes(every.app));
    // The weights are compared without tolerance: both modes must learn from the same answers in
    // the same order, or rounding alone would separate them.
    EXPECT_EQ(preference_model(quick.app).w, preference_model(every.app).w);
    EXPECT_EQ(preference_model(quick.app).n, preference_model(every.app).n);
    EXPECT_EQ(session_figures(quick.app).rt_sum, session_figures(every.app).rt_sum);
    // The features a like takes are those of the picture the viewer judged.
    EXPECT_EQ(session_figures(quick.app).liked_feature_stats.mean, session_figures(every.app).liked_feature_stats.mean);
}

// Three cases cover each listed rhythm once and both starts, instead of the full product of
// tastes, rhythms and starts.
INSTANTIATE_TEST_SUITE_P(Runs, SteppingTest,
                         ::testing::Values(Case{TasteKind::bright, Rhythm::fast, Start::entertainment},
                                           Case{TasteKind::saturated, Rhythm::slow, Start::cold_pool},
                                           Case{TasteKind::radial, Rhythm::medium, Start::entertainment}));

// The probe read after a like, against the whole book and smaller ones, is the same
// whichever way the clock moves.
TEST_F(InMemory, RecognitionReadsTheSameProbeWhicheverWayTheClockMoves) {
    Household household = make_household(4, 3, 1);
    const Learned learned = enrol_household(household, 1);
    ASSERT_EQ(learned.book.users.size(), 3u);
    // Both the member's and the stranger's session are replayed, since a stranger's probe
    // exercises the unknown share differently.
    for (bool stranger : {false, true}) {
        const TestSession quick = test_session(household, learned, 0, stranger, 70, Stepping::answers_only);
        const TestSession every = test_session(household, learned, 0, stranger, 70, Stepping::every_update);
        EXPECT_EQ(quick.answers, every.answers);
        // Without a reached first checkpoint the loops below could compare readings that were
        // never filled in and still pass.
        ASSERT_TRUE(quick.readings.front().reached);
        for (std::size_t c = 0; c < quick.readings.size(); ++c) {
            ASSERT_EQ(quick.readings[c].books.size(), every.readings[c].books.size());
            for (std::size_t b = 0; b < quick.readings[c].books.size(); ++b) {
                EXPECT_EQ(quick.readings[c].books[b].top_share, every.readings[c].books[b].top_share);
                EXPECT_EQ(quick.readings[c].books[b].unknown, every.readings[c].books[b].unknown);
                EXPECT_EQ(quick.readings[c].books[b].top_is_self, every.readings[c].books[b].top_is_self);
            }
        }
        expect_same_probe(quick.final_probe, every.final_probe);
    }
}

// One seed gives one run, whatever runs beside it on other threads.
TEST_F(InMemory, ARunIsDeterminedByItsSeed) {
    const std::uint32_t seeds[] = {2, 3, 2};
    std::vector<LearningRun> runs(3);
    // Each job writes its own element of a vector sized beforehand, so the jobs need no lock. The
    // repeated seed 2 sits in slots 0 and 2, with seed 3 between them.
    run_parallel(3, 2, [&](std::size_t i) {
        runs[i] = learning_run(TasteKind::plain, Rhythm::medium, Start::cold_pool, seeds[i], 60);
    });
    const LearningRun alone = learning_run(TasteKind::plain, Rhythm::medium, Start::cold_pool, 2, 60);
    ASSERT_EQ(alone.liked.size(), 60u);
    for (std::size_t i : {0u, 2u}) {
        EXPECT_EQ(runs[i].liked, alone.liked);
        EXPECT_EQ(runs[i].inside, alone.inside);
    }
    // A different seed must give a different run; otherwise the equalities above would also hold
    // for code that ignored its seed.
    EXPECT_NE(runs[1].inside, alone.inside);
}

}  // namespace
}  // namespace kova::eval
