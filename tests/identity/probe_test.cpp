// The identity probe: evidence, per-viewer scores and the split between viewers and unknown.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "identity/identity_fixture.hpp"

namespace kova::test {
namespace {

using Probe = ProbeTest;

float sum_of_shares(const ProbeState& p) {
    float total = p.unknown_percent;
    for (const auto& m : p.matches) total += m.share;
    return total;
}

struct EvidenceCase {
    std::uint32_t frames;
    std::uint32_t likes;
    std::int64_t age_ms;
    float evidence;
};

class Evidence : public ProbeTest, public ::testing::WithParamInterface<EvidenceCase> {};

// With an empty book the probe reports 100 % unknown but still measures the evidence.
TEST_P(Evidence, IsMeasuredWithAnEmptyBook) {
    build_session(stats, GetParam().frames, GetParam().likes);
    now = kSessionStart + GetParam().age_ms;
    calibration.trained = true;
    probe.matches.push_back(ProbeMatch{"stale", "Stale", 1, 0, 1, 50});

    run_probe();

    EXPECT_TRUE(probe.matches.empty());
    EXPECT_EQ(probe.unknown_percent, 100.0f);
    EXPECT_NEAR(probe.evidence, GetParam().evidence, 1e-6f);
    EXPECT_TRUE(probe.calibration_trained);
}

INSTANTIATE_TEST_SUITE_P(Probe, Evidence,
                         ::testing::Values(EvidenceCase{0, 0, 0, 0.0f},
                                           EvidenceCase{1, 0, 90, 0.405f},   // 0.4 + 0.2 × 1/40
                                           EvidenceCase{1, 0, 5000, 0.405f},
                                           EvidenceCase{0, 0, 45, 0.2f},     // half the age term
                                           EvidenceCase{20, 6, 90, 0.7f},    // 0.4 × 0.5 + 0.4 + 0.2 × 0.5
                                           EvidenceCase{40, 12, 90, 1.0f},
                                           EvidenceCase{400, 60, 90, 1.0f},  // every term saturates
                                           EvidenceCase{0, 0, -500, 0.0f}));  // clock before session start

// A session with full evidence: 40 frames, 12 likes, 5 s old.
class FullEvidence : public ProbeTest {
protected:
    void SetUp() override {
        ProbeTest::SetUp();
        build_session(stats, 40, 12);
    }
};

TEST_F(FullEvidence, ViewerEqualToTheSession) {
    book.users.push_back(make_user("id-1", "Ada", as_vector(session_vector()),
                                                 std::vector<float>(80, 0.05f)));
    run_probe();

    const ProbeState& p = probe;
    EXPECT_EQ(p.evidence, 1.0f);
    ASSERT_EQ(p.matches.size(), 1u);
    const ProbeMatch& m = p.matches[0];
    EXPECT_EQ(m.user_id, "id-1");
    EXPECT_EQ(m.display_name, "Ada");
    EXPECT_NEAR(m.similarity, 1.0f, 1e-6f);
    EXPECT_EQ(m.distance, 0.0f);
    EXPECT_NEAR(m.probability, 0.989013f, 1e-5f);  // logistic(4.5)
    EXPECT_NEAR(m.share, 95.1877f, 1e-3f);         // 98.9013 / 1.039013
    EXPECT_NEAR(p.unknown_percent, 4.8123f, 1e-3f);  // the 0.05 floor / 1.039013
    EXPECT_FALSE(p.calibration_trained);
}

struct NeutralCase {
    const char* what;
    std::vector<float> mean;
    std::vector<float> var;
};

class NeutralViewer : public FullEvidence, public ::testing::WithParamInterface<NeutralCase> {};

// Similarity 0 and distance 0: raw 0, logit -1.5, probability ≈ 0.1824.
TEST_P(NeutralViewer, ScoresTheBiasAlone) {
    book.users.push_back(make_user("id-1", "Nil", GetParam().mean, GetParam().var));
    run_probe();
    ASSERT_EQ(probe.matches.size(), 1u);
    const ProbeMatch& m = probe.matches[0];
    EXPECT_EQ(m.similarity, 0.0f);
    EXPECT_EQ(m.distance, 0.0f);
    EXPECT_NEAR(m.probability, 0.182426f, 1e-5f);
    // unknown = 0.5 × (1 - 0.182426); total = 0.182426 + 0.408787.
    EXPECT_NEAR(probe.unknown_percent, 69.1441f, 1e-3f);
    EXPECT_NEAR(m.share, 30.8559f, 1e-3f);
}

INSTANTIATE_TEST_SUITE_P(Probe, NeutralViewer,
                         ::testing::Values(NeutralCase{"no entries", {}, {}},
                                           NeutralCase{"zero mean, no variances", std::vector<float>(80, 0.0f), {}}));

struct FloorCase {
    float var;
    float distance;
};

class VarianceFloor : public FullEvidence, public ::testing::WithParamInterface<FloorCase> {};

// One entry off by 0.1: the distance is 0.1 / √max(v, 0.001).
TEST_P(VarianceFloor, SmallVariancesWeighAsOneThousandth) {
    std::vector<float> mean = as_vector(session_vector());
    mean[10] += 0.1f;
    std::vector<float> var(80, 0.05f);
    var[10] = GetParam().var;
    book.users.push_back(make_user("id-1", "V", mean, var));
    run_probe();
    EXPECT_NEAR(probe.matches[0].distance, GetParam().distance, 2e-4f);
}

INSTANTIATE_TEST_SUITE_P(Probe, VarianceFloor,
                         ::testing::Values(FloorCase{0.0f, 3.16228f}, FloorCase{-1.0f, 3.16228f},
                                           FloorCase{0.0001f, 3.16228f}, FloorCase{0.001f, 3.16228f},
                                           FloorCase{0.004f, 1.58114f}, FloorCase{0.01f, 1.0f}));

struct LengthCase {
    const char* what;
    std::size_t mean_size;  // leading entries of the session vector the mean holds
    float mean_padding;     // value of entries beyond 80
    std::size_t var_size;
    std::size_t offset_at;  // an entry of the mean moved by 0.5, or 80 for none
    std::optional<float> similarity;
    float distance;
};

class StoredLength : public FullEvidence, public ::testing::WithParamInterface<LengthCase> {};

// Only the leading min(80, |mean|) entries are compared, and the distance only over the
// entries that also have a variance.
TEST_P(StoredLength, ComparesTheSharedLeadingEntries) {
    const LengthCase& c = GetParam();
    const std::vector<float> x = as_vector(session_vector());
    std::vector<float> mean(x.begin(), x.begin() + static_cast<long>(std::min<std::size_t>(c.mean_size, 80)));
    mean.resize(c.mean_size, c.mean_padding);
    if (c.offset_at < 80) mean[c.offset_at] += 0.5f;
    book.users.push_back(make_user("id-1", c.what, mean, std::vector<float>(c.var_size, 0.25f)));
    run_probe();
    const ProbeMatch& m = probe.matches[0];
    if (c.similarity) {
        EXPECT_NEAR(m.similarity, *c.similarity, 1e-5f);
    }
    EXPECT_NEAR(m.distance, c.distance, 1e-5f);
}

INSTANTIATE_TEST_SUITE_P(Probe, StoredLength,
                         ::testing::Values(LengthCase{"longer mean", 120, 7.0f, 120, 80, 1.0f, 0.0f},
                                           LengthCase{"shorter mean", 40, 0.0f, 80, 80, 1.0f, 0.0f},
                                           // the offset lies beyond the variances: no distance
                                           LengthCase{"shorter var", 80, 0.0f, 10, 50, std::nullopt, 0.0f},
                                           // the offset is weighed by 1/0.25: √(0.25 / 0.25)
                                           LengthCase{"offset inside", 80, 0.0f, 80, 50, std::nullopt, 1.0f}));

// Entries beyond the variances still count towards the similarity: check it by hand.
TEST_F(FullEvidence, SimilarityUsesEveryMeanEntry) {
    const std::vector<float> x = as_vector(session_vector());
    std::vector<float> mean = x;
    mean[50] += 0.5f;
    book.users.push_back(make_user("id-1", "S", mean, std::vector<float>(10, 0.25f)));
    run_probe();
    double dot = 0, xx = 0, mm = 0;
    for (std::size_t i = 0; i < 80; ++i) {
        dot += double(x[i]) * mean[i];
        xx += double(x[i]) * x[i];
        mm += double(mean[i]) * mean[i];
    }
    const ProbeMatch& m = probe.matches[0];
    EXPECT_LT(m.similarity, 0.9999f);
    EXPECT_NEAR(m.similarity, dot / std::sqrt(xx * mm), 1e-5);
}

TEST_F(FullEvidence, IdenticalViewersShareEquallyInBookOrder) {
    const std::vector<float> x = as_vector(session_vector());
    std::vector<float> far = x;
    for (float& v : far) v = 1.0f - v;
    const std::vector<float> var(80, 0.05f);
    book.users = {make_user("far", "Far", far, var), make_user("b", "Bea", x, var),
                                make_user("a", "Abe", x, var)};
    run_probe();

    const auto& m = probe.matches;
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].user_id, "b");
    EXPECT_EQ(m[1].user_id, "a");
    EXPECT_EQ(m[2].user_id, "far");
    EXPECT_EQ(m[0].share, m[1].share);
    EXPECT_GT(m[1].share, m[2].share);
    EXPECT_NEAR(sum_of_shares(probe), 100.0f, 1e-3f);
}

// A huge temperature drives the logit far past the range of e^z in both directions.
TEST_F(FullEvidence, LogisticDoesNotOverflow) {
    calibration.temperature = 1e30f;
    calibration.bias = 0.0f;
    const std::vector<float> x = as_vector(session_vector());
    std::vector<float> opposite = x;
    for (float& v : opposite) v = -v;
    book.users = {make_user("same", "Same", x, std::vector<float>(80, 0.05f)),
                                make_user("opposite", "Opposite", opposite, std::vector<float>(80, 0.05f))};
    run_probe();
    const auto& m = probe.matches;
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].user_id, "same");
    EXPECT_EQ(m[0].probability, 1.0f);
    EXPECT_EQ(m[1].probability, 0.0f);
    // top = 1 and E = 1: unknown is the floor; total = 1.05.
    EXPECT_NEAR(m[0].share, 100.0f / 1.05f, 1e-4f);
    EXPECT_NEAR(probe.unknown_percent, 5.0f / 1.05f, 1e-4f);
}

// A viewer whose record holds a non-number scores NaN: it is passed over for the top,
// the total falls back to 1, and it is listed last.
TEST_F(FullEvidence, NonFiniteScoresAreContained) {
    std::vector<float> broken = as_vector(session_vector());
    broken[3] = std::numeric_limits<float>::quiet_NaN();
    book.users = {make_user("broken-1", "Broken", broken, std::vector<float>(80, 0.05f)),
                                make_user("zero", "Zero", std::vector<float>(80, 0.0f), {}),
                                make_user("broken-2", "Broken", broken, std::vector<float>(80, 0.05f))};
    run_probe();

    const auto& m = probe.matches;
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].user_id, "zero");
    EXPECT_NEAR(m[0].share, 18.2426f, 1e-3f);  // probability 0.182426 × 100 / 1
    EXPECT_EQ(m[1].user_id, "broken-1");
    EXPECT_EQ(m[2].user_id, "broken-2");
    EXPECT_TRUE(std::isnan(m[1].probability));
    EXPECT_TRUE(std::isnan(m[2].share));
    // unknown = 0.5 × (1 - 0.182426), from the finite top.
    EXPECT_NEAR(probe.unknown_percent, 40.8787f, 1e-3f);
}

TEST_F(FullEvidence, RepeatedRunsGiveTheSameResult) {
    const std::vector<float> x = as_vector(session_vector());
    std::vector<float> near = x;
    near[signature_at::kLikeRate] += 0.2f;
    const std::vector<float> var(80, 0.05f);
    book.users = {make_user("n", "Near", near, var), make_user("x", "Exact", x, var)};
    run_probe();
    const std::vector<ProbeMatch> first = probe.matches;
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].user_id, "x");

    // The book shrinks and grows between runs; nothing of the earlier result leaks through.
    book.users.pop_back();
    run_probe();
    ASSERT_EQ(probe.matches.size(), 1u);
    EXPECT_EQ(probe.matches[0].user_id, "n");
    EXPECT_EQ(probe.matches[0].display_name, "Near");

    book.users.push_back(make_user("x", "Exact", x, var));
    run_probe();
    ASSERT_EQ(probe.matches.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(probe.matches[i].user_id, first[i].user_id);
        EXPECT_EQ(probe.matches[i].display_name, first[i].display_name);
        EXPECT_EQ(probe.matches[i].share, first[i].share);
    }
}

}  // namespace
}  // namespace kova::test
