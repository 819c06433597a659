/*
 * Checks the arithmetic of an online logistic model that predicts whether a frame will be liked.
 * predict returns a raw sum that sigmoid turns into a probability; update takes one input with its
 * outcome and moves the weights, bias, input statistics, base rate and count; novelty measures how
 * far an input lies from those statistics. The tests start from make_new, often overwrite a few
 * fields to isolate one term, and compare with values worked out by hand. The last tests cover the
 * order of the model's inputs and the names of the modes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "reward/mode.hpp"
#include "reward/reward_model.hpp"

namespace kova {
namespace {

// Equal inputs give each weight the same step, so a single expected number can check a whole
// array.
ModelInput filled_input(float v) {
    ModelInput x;
    x.fill(v);
    return x;
}

TEST(Sigmoid, KnownValuesAndSaturation) {
    EXPECT_FLOAT_EQ(sigmoid(-1.0f), 0.26894143f);
    EXPECT_FLOAT_EQ(sigmoid(1.0f), 0.7310586f);
    EXPECT_EQ(sigmoid(0.0f), 0.5f);
    // Extreme arguments neither overflow nor give NaN.
    EXPECT_EQ(sigmoid(1000.0f), 1.0f);
    EXPECT_EQ(sigmoid(-1000.0f), 0.0f);
    EXPECT_EQ(sigmoid(std::numeric_limits<float>::infinity()), 1.0f);
    EXPECT_EQ(sigmoid(-std::numeric_limits<float>::infinity()), 0.0f);
    // e^-80 is about 1.8e-35, which a float can still hold, so the result must stay above zero
    // here and reach exactly zero only further out.
    const float tiny = sigmoid(-80.0f);
    EXPECT_GT(tiny, 0.0f);
    EXPECT_LT(tiny, 1e-30f);
}

TEST(RewardModel, FreshModelDefaults) {
    const RewardModel m = RewardModel::make_new();
    for (std::size_t j = 0; j < kModelInputs; ++j) {
        EXPECT_EQ(m.w[j], 0.0f);
        EXPECT_EQ(m.feat_mean[j], 0.5f);
        EXPECT_EQ(m.feat_var[j], 0.083f);
    }
    EXPECT_EQ(m.b, -1.0f);
    EXPECT_EQ(m.n, 0u);
    EXPECT_EQ(m.lr, 0.05f);
    EXPECT_EQ(m.l2, 0.0001f);
    EXPECT_EQ(m.base_rate, 0.15f);
}

// All weights start at zero, so the input has no effect and the bias of -1 is the whole
// prediction, a probability of about 0.27.
TEST(RewardModel, FreshModelPredictsMinusOneEverywhere) {
    const RewardModel m = RewardModel::make_new();
    for (float v : {0.0f, 0.3f, 1.0f}) {
        EXPECT_EQ(m.predict(filled_input(v)), -1.0f);
        EXPECT_FLOAT_EQ(sigmoid(m.predict(filled_input(v))), 0.26894143f);
    }
}

TEST(RewardModel, PredictStartsFromTheBiasAndSumsInOrder) {
    // Adding the bias first lets it vanish into 1e8 before the cancellation;
    // a sum that added it last would give 1.
    RewardModel m = RewardModel::make_new();
    m.b = 1.0f;
    m.w[0] = 1e8f;
    m.w[1] = -1e8f;
    ModelInput x{};
    x[0] = 1.0f;
    x[1] = 1.0f;
    EXPECT_EQ(m.predict(x), 0.0f);

    m = RewardModel::make_new();
    m.w[3] = 2.0f;
    m.w[27] = 4.0f;
    x = ModelInput{};
    x[3] = 0.25f;
    x[27] = 0.5f;
    EXPECT_EQ(m.predict(x), 1.5f);  // -1 + 0.5 + 2
}

// The prediction is sigmoid(-1) = 0.26894143 and the outcome 1, so the error is -0.73105857. Each
// weight moves by 0.05 * 0.5 * 0.73105857 = 0.018276466 and the bias by 0.05 * 0.73105857 =
// 0.0365529. The input equals the mean, so the variance only decays, to 0.999 * 0.083. The base
// rate becomes 0.98 * 0.15 + 0.02 * 1 = 0.167, while lr and l2 stay as they were.
TEST(RewardModel, OneLikeOnNeutralInput) {
    RewardModel m = RewardModel::make_new();
    m.update(filled_input(0.5f), 1.0f);
    for (std::size_t j = 0; j < kModelInputs; ++j) {
        EXPECT_FLOAT_EQ(m.w[j], 0.018276466f) << j;
        EXPECT_FLOAT_EQ(m.feat_mean[j], 0.5f) << j;
        EXPECT_FLOAT_EQ(m.feat_var[j], 0.082916997f) << j;
    }
    EXPECT_FLOAT_EQ(m.b, -0.9634471f);
    EXPECT_EQ(m.n, 1u);
    EXPECT_FLOAT_EQ(m.base_rate, 0.167f);
    EXPECT_EQ(m.lr, 0.05f);
    EXPECT_EQ(m.l2, 0.0001f);
}

TEST(RewardModel, OneSkipOnNeutralInput) {
    RewardModel m = RewardModel::make_new();
    m.update(filled_input(0.5f), 0.0f);
    // err = 0.26894143, lr_eff = 0.05: w = -0.05 * 0.5 * err, b = -1 - 0.05 * err.
    for (std::size_t j = 0; j < kModelInputs; ++j) EXPECT_FLOAT_EQ(m.w[j], -0.0067235357f);
    EXPECT_FLOAT_EQ(m.b, -1.0134471f);
    EXPECT_EQ(m.n, 1u);
    // A skip adds nothing to the base rate, which only decays: 0.98 * 0.15.
    EXPECT_FLOAT_EQ(m.base_rate, 0.147f);
}

TEST(RewardModel, LearningRateHalvesAfterTenThousandUpdates) {
    RewardModel m = RewardModel::make_new();
    // Setting the count by hand stands in for 10000 real updates. The effective rate follows from
    // n, and drops here from 0.05 to 0.025 while the stored lr is not what changes.
    m.n = 10000;
    m.update(ModelInput{}, 0.0f);  // all-zero input: only the bias moves
    EXPECT_FLOAT_EQ(m.b, -1.0f - 0.025f * 0.26894143f);
    for (float w : m.w) EXPECT_EQ(w, 0.0f);
    EXPECT_EQ(m.n, 10001u);
}

TEST(RewardModel, PenaltyShrinksWeightsButNotTheBias) {
    // With the prediction exactly right there is no error, so only the L2 term acts.
    RewardModel m = RewardModel::make_new();
    // Weights of 1 make the shrinkage visible: one step takes off 0.05 * 0.0001 = 0.000005. The
    // zero input keeps these weights out of the prediction.
    m.w.fill(1.0f);
    m.b = 0.0f;
    m.update(ModelInput{}, 0.5f);  // z = 0, p = 0.5 = y
    for (float w : m.w) EXPECT_FLOAT_EQ(w, 1.0f - 0.05f * 0.0001f);
    EXPECT_EQ(m.b, 0.0f);
}

// The mean gives every sample equal weight: 0.2, then (0.2 + 0.8) / 2 = 0.5, then 1.2 / 3 = 0.4.
// The first sample replaces the default 0.5 completely, so that default never counts as an
// observation.
TEST(RewardModel, InputMeanIsTheExactRunningMean) {
    RewardModel m = RewardModel::make_new();
    m.update(filled_input(0.2f), 1.0f);
    for (float v : m.feat_mean) EXPECT_FLOAT_EQ(v, 0.2f);  // the default is overwritten
    m.update(filled_input(0.8f), 0.0f);
    for (float v : m.feat_mean) EXPECT_NEAR(v, 0.5f, 1e-6f);
    m.update(filled_input(0.2f), 0.0f);
    for (float v : m.feat_mean) EXPECT_NEAR(v, 0.4f, 1e-6f);
    // The spread moves slowly from its default: one step is 0.999 × 0.083 + 0.001 × 0.09 × 1.
    RewardModel first = RewardModel::make_new();
    first.update(filled_input(0.2f), 1.0f);
    // The first update moves the mean onto the input itself, so no deviation is left to add and
    // the variance is just 0.083 * 0.999 = 0.082917.
    for (float v : first.feat_var) EXPECT_FLOAT_EQ(v, 0.083f * 0.999f);
}

TEST(RewardModel, NoveltyIsZeroAtTheMean) {
    RewardModel m = RewardModel::make_new();
    EXPECT_EQ(m.novelty(m.feat_mean), 0.0f);
    // Two different samples move the mean away from its default, so the second check covers a
    // learned mean as well.
    m.update(filled_input(0.3f), 1.0f);
    m.update(filled_input(0.9f), 0.0f);
    EXPECT_EQ(m.novelty(m.feat_mean), 0.0f);
}

struct NoveltyCase {
    const char* name;
    float spread;
    float expected;
};

class NoveltySpread : public ::testing::TestWithParam<NoveltyCase> {};

TEST_P(NoveltySpread, StandardisedDistanceWithAFloorOnTheSpread) {
    // Every input 0.1 above the mean: novelty = sqrt(0.01 / max(spread, 0.001)).
    RewardModel m = RewardModel::make_new();
    // With the default spread, 0.01 / 0.083 = 0.12048 and its root is 0.3471. Zero, negative, NaN
    // and too small spreads all use the floor: 0.01 / 0.001 = 10, root 3.1622777. Without it they
    // would give an infinite or NaN result.
    m.feat_var.fill(GetParam().spread);
    EXPECT_NEAR(m.novelty(filled_input(0.6f)), GetParam().expected, 1e-5f);
    EXPECT_NEAR(m.novelty(filled_input(0.4f)), GetParam().expected, 1e-5f);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoveltySpread,
    ::testing::Values(NoveltyCase{"default", 0.083f, 0.34710506f},
                      NoveltyCase{"wide", 1.0f, 0.1f},
                      NoveltyCase{"zero", 0.0f, 3.1622777f},
                      NoveltyCase{"below_floor", 0.0005f, 3.1622777f},
                      NoveltyCase{"negative", -1.0f, 3.1622777f},
                      NoveltyCase{"nan", std::numeric_limits<float>::quiet_NaN(), 3.1622777f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RewardModel, NoveltyAveragesOverAllInputs) {
    // One input 1.0 away with spread 1, the others at the mean: sqrt(1 / 28).
    RewardModel m = RewardModel::make_new();
    m.feat_var.fill(1.0f);
    ModelInput x = m.feat_mean;
    x[27] = 1.5f;
    EXPECT_NEAR(m.novelty(x), 0.18898224f, 1e-6f);
}

// Each step starts again from base and changes one field, so a comparison that leaves that field
// out fails at its own line. The array changes sit at index 0 or 27, the two ends.
TEST(RewardModel, EqualityComparesEveryField) {
    const RewardModel base = RewardModel::make_new();
    EXPECT_TRUE(base == RewardModel::make_new());
    RewardModel m = base;
    m.w[27] = 0.5f;
    EXPECT_FALSE(m == base);
    m = base;
    m.b = 0.0f;
    EXPECT_FALSE(m == base);
    m = base;
    m.n = 1;
    EXPECT_FALSE(m == base);
    m = base;
    m.feat_mean[0] = 0.4f;
    EXPECT_FALSE(m == base);
    m = base;
    m.feat_var[27] = 0.1f;
    EXPECT_FALSE(m == base);
    m = base;
    m.lr = 0.1f;
    EXPECT_FALSE(m == base);
    m = base;
    m.l2 = 0.0f;
    EXPECT_FALSE(m == base);
    m = base;
    m.base_rate = 0.2f;
    EXPECT_FALSE(m == base);
}

// The position of each input is part of the model's meaning, because weights and statistics are
// matched by index. The latent fills 0 to 23 and the response context 24 to 27; a reordering would
// apply learned weights to the wrong inputs.
TEST(ModelInput, LatentThenContext) {
    Latent l;
    for (std::size_t d = 0; d < kLatentDims; ++d) l[d] = static_cast<float>(d) / 100.0f;
    const ModelInput x = model_input(l, ResponseContext{0.1f, 0.2f, 0.3f, 0.4f});
    for (std::size_t d = 0; d < kLatentDims; ++d) EXPECT_EQ(x[d], l[d]);
    EXPECT_EQ(x[24], 0.1f);
    EXPECT_EQ(x[25], 0.2f);
    EXPECT_EQ(x[26], 0.3f);
    EXPECT_EQ(x[27], 0.4f);
}

// The display name and the stored name are separate strings, so a change to the wording on screen
// need not alter stored values.
TEST(Mode, NamesForDisplayAndStorage) {
    struct Case {
        Mode mode;
        const char* ui;
        const char* stored;
    };
    for (const Case& c : {Case{Mode::ColdStart, "Cold Start", "cold-start"},
                          Case{Mode::Entertainment, "Entertainment", "entertainment"},
                          Case{Mode::IdentityProbe, "Identity Probe", "identity-probe"}}) {
        EXPECT_EQ(mode_ui_name(c.mode), c.ui);
        EXPECT_EQ(mode_stored_name(c.mode), c.stored);
    }
}

}  // namespace
}  // namespace kova
