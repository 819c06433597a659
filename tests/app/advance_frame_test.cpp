// Choosing and showing the next frame: the cold pool in order, then the model-driven
// choice with its draws from the generator, the frame's numbering and its picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "app/advance_frame.hpp"
#include "app/storage.hpp"
#include "app/scripted_app.hpp"
#include "app/session_log.hpp"
#include "features/features.hpp"
#include "latent/latent.hpp"
#include "render/pixel_field.hpp"

namespace kova {
namespace {

using test::make_scripted_app;
using test::expected_candidates;
using test::same_rng_state;

constexpr std::int64_t kStart = 1'712'345'678'901;

// Moves past the cold pool so that the next call is model-driven.
void use_up_cold_pool(App& app) {
    // The last of these calls also switches the mode to Entertainment, so a test that wants
    // another mode has to set it afterwards.
    for (std::size_t i = 0; i < kColdPoolSize; ++i) advance_frame(app);
}


TEST(AdvanceFrame, FirstFortyEightFramesAreTheColdPoolInOrder) {
    auto s = make_scripted_app(kStart);
    App& app = s.app;
    const Rng before = app.learning.rng;
    for (std::size_t i = 0; i < kColdPoolSize; ++i) {
        EXPECT_EQ(app.learning.mode, Mode::ColdStart) << i;
        advance_frame(app);
        EXPECT_EQ(app.frame.current_latent, app.learning.cold_pool[i]) << i;
        EXPECT_TRUE(app.frame.from_cold_pool) << i;
        EXPECT_EQ(app.learning.cold_cursor, i + 1);
        // The mode changes within the call that shows the last pool frame, not at the start of the
        // next one: at i = 46, 47 < 48 still gives ColdStart, at i = 47 the comparison fails and
        // Entertainment is expected.
        EXPECT_EQ(app.learning.mode, i + 1 < kColdPoolSize ? Mode::ColdStart : Mode::Entertainment) << i;
    }
    EXPECT_TRUE(same_rng_state(app.learning.rng, before));  // the cold pool draws nothing
    EXPECT_EQ(app.session.session_stats.cold_frames, 48u);
    EXPECT_EQ(app.session.session_stats.frames_shown, 48u);

    advance_frame(app);
    EXPECT_FALSE(app.frame.from_cold_pool);
    EXPECT_EQ(app.learning.mode, Mode::Entertainment);
    // The cursor stops at the pool's size and cold_frames stops with it, while frames_shown goes
    // on to 49.
    EXPECT_EQ(app.learning.cold_cursor, 48u);
    EXPECT_EQ(app.session.session_stats.cold_frames, 48u);
    EXPECT_EQ(app.session.session_stats.frames_shown, 49u);
}

TEST(AdvanceFrame, ColdStartWithThePoolUsedUpSelectsByTheModel) {
    auto s = make_scripted_app(kStart);
    App& app = s.app;
    use_up_cold_pool(app);
    app.learning.mode = Mode::ColdStart;  // chosen again by the user
    Rng copy = app.learning.rng;
    const std::vector<Latent> candidates = expected_candidates(copy, app.frame.current_latent, 16, 8);
    // 16 + 8 gives 24 candidates with one jitter draw each. The drawn values are dropped, as only
    // the state the copy ends in is compared.
    for (int i = 0; i < 24; ++i) copy.uniform_float(-0.005f, 0.005f);

    advance_frame(app);

    EXPECT_EQ(app.learning.mode, Mode::ColdStart);
    EXPECT_FALSE(app.frame.from_cold_pool);
    EXPECT_EQ(app.learning.cold_cursor, 48u);
    EXPECT_TRUE(same_rng_state(app.learning.rng, copy));
    // The scores are not worked out again here, so the test asks only that the choice is one of
    // the expected candidates.
    EXPECT_NE(std::find(candidates.begin(), candidates.end(), app.frame.current_latent), candidates.end());
}

TEST(AdvanceFrame, DrawsCandidatesThenOneJitterPerCandidate) {
    struct Case {
        Mode mode;
        bool liked;
        // Jitter draws expected for the case, one per candidate; only a probe with a liked latent
        // goes beyond 24.
        std::size_t jitters;
    };
    for (const Case& c : {Case{Mode::Entertainment, false, 24}, Case{Mode::Entertainment, true, 24},
                          Case{Mode::IdentityProbe, false, 24}, Case{Mode::IdentityProbe, true, 26}}) {
        auto s = make_scripted_app(kStart);
        App& app = s.app;
        use_up_cold_pool(app);
        app.learning.mode = c.mode;
        if (c.liked) app.learning.liked_latents.push_back(app.learning.cold_pool[7]);
        Rng copy = app.learning.rng;
        std::vector<Latent> candidates = expected_candidates(copy, app.frame.current_latent, 16, 8);
        // These two are derived from the liked latent without using the generator, so they add no
        // candidate draws, only their own jitters: 24 + 2 = 26.
        if (c.liked && c.mode == Mode::IdentityProbe) {
            candidates.push_back(opposite_latent(app.learning.cold_pool[7]));
            candidates.push_back(half_opposite_latent(app.learning.cold_pool[7]));
        }
        for (std::size_t i = 0; i < c.jitters; ++i) copy.uniform_float(-0.005f, 0.005f);

        advance_frame(app);

        EXPECT_TRUE(same_rng_state(app.learning.rng, copy)) << mode_stored_name(c.mode);
        EXPECT_NE(std::find(candidates.begin(), candidates.end(), app.frame.current_latent),
                  candidates.end());
    }
}

TEST(AdvanceFrame, EveryCallNumbersAndResetsTheFrame) {
    auto s = make_scripted_app(kStart);
    App& app = s.app;
    // A start other than the usual one shows that the ids are taken from next_frame_id. 52 calls
    // cover the 48 pool frames and four model-driven ones.
    app.frame.next_frame_id = 41;
    for (int i = 0; i < 52; ++i) {  // across the end of the cold pool
        s.advance_ms(137);
        // Session and frame are marked as written first, so that the false frame_logged after the
        // call is the work of advance_frame and not simply how things stood.
        storage_of(app).mark_session_written(app.session.session_id);
        storage_of(app).mark_frame_written(app.frame.current_frame_id);
        ASSERT_TRUE(frame_logged(app));
        advance_frame(app);
        EXPECT_EQ(app.frame.current_frame_id, 41 + i);
        EXPECT_EQ(app.frame.next_frame_id, 42 + i);
        EXPECT_FALSE(frame_logged(app));
        EXPECT_EQ(app.frame.shown_at_ms, s.now());
        EXPECT_EQ(app.frame.shown_instant, *s.time.mono);
        EXPECT_EQ(app.session.session_stats.last_activity_ms, s.now());
        EXPECT_EQ(app.session.session_stats.frames_since_like, static_cast<std::uint32_t>(i + 1));
    }
}

TEST(AdvanceFrame, FramesSinceLikeSaturates) {
    auto s = make_scripted_app(kStart);
    // One below the largest 32-bit unsigned value: the first call reaches the limit, and the
    // second must stay there rather than wrap to 0.
    s.app.session.session_stats.frames_since_like = 4294967294u;
    advance_frame(s.app);
    EXPECT_EQ(s.app.session.session_stats.frames_since_like, 4294967295u);
    advance_frame(s.app);
    EXPECT_EQ(s.app.session.session_stats.frames_since_like, 4294967295u);
}

TEST(AdvanceFrame, RendersAndMeasuresTheChosenLatentAtTimeZero) {
    auto s = make_scripted_app(kStart);
    App& app = s.app;
    for (int i = 0; i < 50; ++i) {
        advance_frame(app);
        if (i != 0 && i != 47 && i != 49) continue;  // a cold frame, the last cold, a model frame
        PixelField expected;
        // The picture depends on the seed as well as on the latent, so the reference field takes
        // over the app's seed before it is rendered.
        expected.render_seed = app.frame.pixel_field.render_seed;
        render_pixel_field(expected, app.frame.current_latent, 0.0f);
        EXPECT_EQ(app.frame.pixel_field.pixels, expected.pixels) << i;
        EXPECT_EQ(app.frame.current_features, measure_features(expected.pixels)) << i;
    }
}

TEST(AdvanceFrame, PredictedLikeProbabilityDrivesTheChoice) {
    // A model that all but certainly likes palette_hue above one half and dislikes it
    // below: whenever a candidate is clearly above, the chosen one must not be below,
    // since novelty, distance and jitter add at most 0.455 together.
    auto s = make_scripted_app(kStart);
    App& app = s.app;
    use_up_cold_pool(app);
    // The weighted sum 1000 × c[0] - 500 is 0 at 0.5, 5 at 0.505 and -0.5 at 0.4995. Through a
    // logistic function the last two become about 0.99 and 0.38, a gap wider than the 0.455 the
    // other terms can add.
    app.learning.reward_model.w[0] = 1000.0f;
    app.learning.reward_model.b = -500.0f;
    int decided = 0;
    for (int i = 0; i < 40; ++i) {
        Rng copy = app.learning.rng;
        const std::vector<Latent> candidates = expected_candidates(copy, app.frame.current_latent, 16, 8);
        bool any_high = false;
        for (const Latent& c : candidates) any_high = any_high || c[0] > 0.505f;
        advance_frame(app);
        if (any_high) {
            ++decided;
            EXPECT_GE(app.frame.current_latent[0], 0.4995f) << i;
        }
    }
    // Rounds without a high candidate check nothing, so more than half of the 40 must have had one
    // for the test to mean anything.
    EXPECT_GT(decided, 20);
}

}  // namespace
}  // namespace kova
