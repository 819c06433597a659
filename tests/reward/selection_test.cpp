/*
 * Checks how the next frame is chosen: make_candidates builds a list of latents, score_candidates
 * gives each one a score, and choose_best returns the index of the winner. The tests hold the
 * inputs of a choice in one Choice, whose generator is shared by the first two steps and advances
 * with each draw. Several tests replay the expected draws on a copy of that generator and then
 * compare both states, so an extra, absent or reordered draw shows up even when the visible
 * results look right.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "latent/latent.hpp"
#include "reward/selection.hpp"
#include "support/latent_draws.hpp"

namespace kova {
namespace {

using test::expected_candidates;
using test::same_rng_state;

constexpr std::int64_t kStart = 1'712'345'678'901;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The generator and cold pool of a run started at kStart, and what a choice reads.
struct Choice {
    // Members are initialised in declaration order and pool is built from rng, so rng must stay
    // above pool.
    Rng rng = Rng::from_start_time(kStart);
    ColdPool pool = build_cold_pool(rng);
    SelectionSettings settings;
    RewardModel model;
    Mode mode = Mode::Entertainment;
    Latent current = neutral_latent();
    std::deque<Latent> liked;

    // Built anew on each call, so changes a test makes to the mode, model or likes between calls
    // take effect.
    ChoiceInputs inputs() const { return ChoiceInputs{settings, model, mode, current, liked}; }
    std::vector<Latent> candidates() { return make_candidates(rng, inputs()); }
    std::vector<float> scores(const std::vector<Latent>& candidates, const ResponseContext& ctx) {
        return score_candidates(rng, inputs(), candidates, ctx);
    }
};


Latent filled_latent(float v) {
    Latent l;
    l.fill(v);
    return l;
}

// A later score replaces the best only when strictly greater, so ties keep the lower index. NaN
// never wins over a number, even in first place, where a plain greater-than test would get stuck
// because 0.4 > NaN is false. An empty list also returns 0, which is not a valid index there, so a
// caller has to rule that case out first.
TEST(ChooseBest, FirstStrictlyGreatestScoreWins) {
    struct Case {
        const char* name;
        std::vector<float> scores;
        std::size_t expected;
    };
    const std::vector<Case> cases = {
        {"ascending", {0.1f, 0.2f, 0.3f}, 2},
        {"tie keeps earlier", {0.3f, 0.7f, 0.7f, 0.1f}, 1},
        {"all equal", {0.5f, 0.5f, 0.5f}, 0},
        {"nan first", {kNaN, 0.4f}, 1},
        {"nan between", {0.2f, kNaN, 0.1f}, 0},
        {"nan after best", {0.2f, 0.6f, kNaN}, 1},
        {"only nan", {kNaN, kNaN, kNaN}, 0},
        {"minus infinity", {-kInf, -kInf}, 0},
        {"plus infinity", {1.0f, kInf, kInf}, 1},
        {"negative", {-3.0f, -1.0f, -2.0f}, 1},
        {"empty", {}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(choose_best(c.scores), c.expected) << c.name;
}

// The requested count is raised to at least 4, then two thirds, rounded down, are perturbations of
// the current latent and the rest are uniform. For 7 that is 14 / 3 = 4 and 3; for 0 or 1 it is 2
// and 2.
struct CandidateCase {
    const char* name;
    std::uint32_t candidate_count;
    std::size_t perturbed;
    std::size_t uniform;
};

class CandidateMix : public ::testing::TestWithParam<CandidateCase> {};

TEST_P(CandidateMix, PerturbationsThenUniformLatentsInDrawOrder) {
    Choice choice;
    choice.current = choice.pool[5];
    choice.settings.candidate_count = GetParam().candidate_count;
    // The copy must be taken before candidates() runs, since that call advances the original. Both
    // then start from the same state.
    Rng copy = choice.rng;
    const std::vector<Latent> expected =
        expected_candidates(copy, choice.current, GetParam().perturbed, GetParam().uniform);

    const std::vector<Latent> candidates = choice.candidates();

    EXPECT_EQ(candidates.size(), GetParam().perturbed + GetParam().uniform);
    EXPECT_EQ(candidates, expected);
    EXPECT_TRUE(same_rng_state(choice.rng, copy));
}

INSTANTIATE_TEST_SUITE_P(Counts, CandidateMix,
                         ::testing::Values(CandidateCase{"standard", 24, 16, 8},
                                           CandidateCase{"zero", 0, 2, 2},
                                           CandidateCase{"one", 1, 2, 2},
                                           CandidateCase{"four", 4, 2, 2},
                                           CandidateCase{"five", 5, 3, 2},
                                           CandidateCase{"six", 6, 4, 2},
                                           CandidateCase{"seven", 7, 4, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two more candidates are added to the usual 24 only when both conditions hold. Identity-probe
// mode without a like has nothing to take an opposite of, so it stays at 24.
TEST(Candidates, OppositesOnlyInIdentityProbeModeAfterALike) {
    struct Case {
        Mode mode;
        bool liked;
        std::size_t count;
    };
    for (const Case& c : {Case{Mode::IdentityProbe, false, 24}, Case{Mode::IdentityProbe, true, 26},
                          Case{Mode::Entertainment, true, 24}, Case{Mode::ColdStart, true, 24}}) {
        Choice choice;
        choice.mode = c.mode;
        if (c.liked) choice.liked.push_back(choice.pool[0]);
        EXPECT_EQ(choice.candidates().size(), c.count) << mode_stored_name(c.mode) << " liked=" << c.liked;
    }
}

TEST(Candidates, OppositesFollowTheLatestLikeAndDrawNothing) {
    Choice choice;
    choice.mode = Mode::IdentityProbe;
    // The newest like is at the back, so pool[1] is the one that counts. Three different likes
    // make a mix-up with the front visible.
    choice.liked = {choice.pool[3], choice.pool[9], choice.pool[1]};
    Rng copy = choice.rng;
    const std::vector<Latent> expected = expected_candidates(copy, choice.current, 16, 8);

    const std::vector<Latent> candidates = choice.candidates();

    ASSERT_EQ(candidates.size(), 26u);
    EXPECT_EQ(std::vector<Latent>(candidates.begin(), candidates.begin() + 24), expected);
    EXPECT_EQ(candidates[24], opposite_latent(choice.pool[1]));
    EXPECT_EQ(candidates[25], half_opposite_latent(choice.pool[1]));
    // The copy made only the draws for the first 24, so equal states show that the two opposites
    // are computed without the generator.
    EXPECT_TRUE(same_rng_state(choice.rng, copy));
}

// Scores worked out by hand. A flat model (zero weights, bias 0) predicts 0.5 for
// every candidate; each score also carries one jitter draw in [-0.005, 0.005).
constexpr float kJitter = 0.005f;

// The bonus peaks at a distance of 1.5 from the nearest like and falls linearly to zero at 0 and
// at 3: div = 1 - |d - 1.5| / 1.5, scaled by 0.2. Both a copy of a like and something very far
// from it earn nothing.
TEST(ScoreCandidates, DistanceFromTheNearestLikeAddsUpToAFifth) {
    Choice choice;
    choice.model.b = 0.0f;
    // Novelty divides squared distances by the spread, so a huge spread leaves only the flat 0.5
    // and the distance bonus.
    choice.model.feat_var.fill(1e30f);  // novelty vanishes
    choice.liked = {filled_latent(0.0f)};
    Latent four_away = filled_latent(0.0f);  // four entries 0.5 off: distance 1
    Latent nine_away = filled_latent(0.0f);  // nine entries 0.5 off: distance 1.5
    for (std::size_t i = 0; i < 4; ++i) four_away[i] = 0.5f;
    for (std::size_t i = 0; i < 9; ++i) nine_away[i] = 0.5f;
    const std::vector<Latent> candidates = {filled_latent(0.0f), four_away, nine_away, filled_latent(1.0f)};
    const ResponseContext ctx{0.0f, 0.5f, 1.0f, 0.0f};

    std::vector<float> scores = choice.scores(candidates, ctx);
    ASSERT_EQ(scores.size(), 4u);
    EXPECT_NEAR(scores[0], 0.5f, kJitter);          // on the like: div 0
    EXPECT_NEAR(scores[1], 0.633333f, kJitter);     // div 1 - 0.5 / 1.5 = 2/3, worth 0.133333
    EXPECT_NEAR(scores[2], 0.7f, kJitter);          // div 1
    EXPECT_NEAR(scores[3], 0.5f, kJitter);          // distance sqrt(24), beyond 3: div 0

    // The nearest like counts: liking the 1.5-away latent itself takes its bonus away.
    choice.liked.push_back(nine_away);
    scores = choice.scores(candidates, ctx);
    EXPECT_NEAR(scores[2], 0.5f, kJitter);
}

TEST(ScoreCandidates, NoveltyAddsAQuarterOfItsSquashedValue) {
    // Means 0.5 and spreads 0.25 on all 28 inputs, a context of zeros, no likes (div 0.5,
    // worth 0.1). All latent entries 0 put every input 0.5 off: novelty sqrt(28 / 28) = 1,
    // squashed to 1 / 2. The neutral latent is off only in the four context inputs:
    // novelty sqrt(4 / 28) = 0.377964, squashed to 0.274292.
    Choice choice;
    choice.model.b = 0.0f;
    choice.model.feat_var.fill(0.25f);
    const std::vector<Latent> candidates = {filled_latent(0.0f), filled_latent(0.5f)};
    const ResponseContext zeros{0.0f, 0.0f, 0.0f, 0.0f};

    const std::vector<float> scores = choice.scores(candidates, zeros);
    // These come to 0.725 and about 0.6686. Squashing is n / (1 + n), which keeps the novelty term
    // below 0.25 however unusual an input is.
    EXPECT_NEAR(scores[0], 0.5f + 0.1f + 0.25f * 0.5f, kJitter);
    EXPECT_NEAR(scores[1], 0.5f + 0.1f + 0.25f * 0.274292f, kJitter);

    // In identity-probe mode the squashed novelty earns 0.4 of itself plus 0.2 more.
    choice.mode = Mode::IdentityProbe;
    // This second call draws fresh jitter, so the result is checked against the hand-worked 1.125
    // and not against the earlier scores.
    const std::vector<float> probing = choice.scores(candidates, zeros);
    EXPECT_NEAR(probing[0], 0.5f + 0.1f + 0.25f * 0.5f + (0.4f * 0.5f + 0.2f), kJitter);
}

TEST(ScoreCandidates, DrawsOneJitterPerCandidate) {
    Choice choice;
    Rng copy = choice.rng;
    const std::vector<Latent> candidates(5, neutral_latent());
    choice.scores(candidates, ResponseContext{});
    // The values are thrown away; only the generator's movement matters. Five equal candidates
    // still take five draws, so scoring may not skip duplicates without shifting later random
    // choices.
    for (int i = 0; i < 5; ++i) copy.uniform_float(-0.005f, 0.005f);
    EXPECT_TRUE(same_rng_state(choice.rng, copy));
}

}  // namespace
}  // namespace kova
