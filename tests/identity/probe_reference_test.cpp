// The probe against a literal transcription of its steps, value for value and bit for
// bit, over books of every shape: records of odd lengths, non-numbers and infinities,
// ties, and books large enough to fill and overflow the probe's blocks of viewers.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "common/numeric.hpp"
#include "identity/identity_fixture.hpp"
#include "support/viewer_book.hpp"

namespace kova::test {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Every step of the probe written out plainly: one viewer at a time, a sum for each
// square root, the logistic function in its two forms and a stable sort.
ProbeState literal_probe(const SessionStats& stats, const SignatureBook& book, const Calibration& c,
                         std::int64_t now) {
    ProbeState out;
    const SessionSignature s = compute_session_signature(stats, now);
    const float e = 0.4f * clamp01(s[77] / 12.0f) + 0.4f * clamp01(s[79] / 90.0f) + 0.2f * clamp01(s[78] / 40.0f);
    out.evidence = clamp01(e);
    out.calibration_trained = c.trained;
    if (book.users.empty()) return out;

    const SessionSignature x = normalize_signature(s);
    for (const UserSignature& user : book.users) {
        const std::vector<float>& m = user.mean;
        const std::vector<float>& v = user.var;
        const std::size_t k = std::min<std::size_t>(80, m.size());
        float similarity = 0.0f;
        if (k > 0) {
            float dot = 0.0f, xx = 0.0f, mm = 0.0f;
            for (std::size_t i = 0; i < k; ++i) {
                dot += x[i] * m[i];
                xx += x[i] * x[i];
                mm += m[i] * m[i];
            }
            similarity = dot / std::fmax(std::sqrt(xx) * std::sqrt(mm), 0.000000001f);
        }
        const std::size_t j = std::min(k, v.size());
        float distance = 0.0f;
        if (j > 0) {
            float sum = 0.0f;
            for (std::size_t i = 0; i < j; ++i) sum += (x[i] - m[i]) * (x[i] - m[i]) / std::fmax(v[i], 0.001f);
            distance = std::sqrt(sum);
        }
        const float raw = similarity - distance / (distance + 8.0f);
        const float logit = raw * c.temperature - c.bias;
        const float probability =
            logit >= 0.0f ? 1.0f / (1.0f + std::exp(-logit)) : std::exp(logit) / (1.0f + std::exp(logit));
        out.matches.push_back(ProbeMatch{user.user_id, user.display_name, similarity, distance, probability, 0.0f});
    }
    float top = 0.0f;
    for (const ProbeMatch& m : out.matches)
        if (m.probability > top) top = m.probability;
    const float unknown = std::fmax(0.05f, 0.5f * clamp01(1.0f - out.evidence) + 0.5f * clamp01(1.0f - top));
    float total = 0.0f;
    for (const ProbeMatch& m : out.matches) total += m.probability;
    total += unknown;
    if (total <= 0.000001f || !std::isfinite(total)) total = 1.0f;
    for (ProbeMatch& m : out.matches) m.share = m.probability * 100.0f / total;
    out.unknown_percent = unknown * 100.0f / total;
    // Numbers first, highest share first, ties and non-numbers in book order.
    auto numbers_end = std::stable_partition(out.matches.begin(), out.matches.end(),
                                             [](const ProbeMatch& m) { return !std::isnan(m.share); });
    std::stable_sort(out.matches.begin(), numbers_end,
                     [](const ProbeMatch& a, const ProbeMatch& b) { return a.share > b.share; });
    return out;
}

// Bit for bit, -0 apart from +0; any two non-numbers are alike (the sign and payload
// of a NaN depend on the compiler's operand order, not on the arithmetic).
void expect_same_bits(float actual, float expected, const char* what, std::size_t rank) {
    if (std::isnan(actual) && std::isnan(expected)) return;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(actual), std::bit_cast<std::uint32_t>(expected))
        << what << " at rank " << rank << ": " << actual << " vs " << expected;
}

void expect_identical(const ProbeState& actual, const ProbeState& expected) {
    expect_same_bits(actual.evidence, expected.evidence, "evidence", 0);
    expect_same_bits(actual.unknown_percent, expected.unknown_percent, "unknown", 0);
    EXPECT_EQ(actual.calibration_trained, expected.calibration_trained);
    ASSERT_EQ(actual.matches.size(), expected.matches.size());
    for (std::size_t r = 0; r < expected.matches.size(); ++r) {
        const ProbeMatch& a = actual.matches[r];
        const ProbeMatch& e = expected.matches[r];
        EXPECT_EQ(a.user_id, e.user_id) << "rank " << r;
        EXPECT_EQ(a.display_name, e.display_name) << "rank " << r;
        expect_same_bits(a.similarity, e.similarity, "similarity", r);
        expect_same_bits(a.distance, e.distance, "distance", r);
        expect_same_bits(a.probability, e.probability, "probability", r);
        expect_same_bits(a.share, e.share, "share", r);
    }
}

// A viewer near the session with `mean_size` means and `var_size` variances, the
// entry at `odd` (if any) replaced by `odd_value` in both.
UserSignature shaped_viewer(const SessionSignature& x, std::size_t n, std::size_t mean_size, std::size_t var_size,
                            std::size_t odd = SIZE_MAX, float odd_value = 0.0f) {
    std::vector<float> mean(mean_size), var(var_size);
    for (std::size_t i = 0; i < mean_size; ++i) mean[i] = (i < 80 ? x[i] : 0.5f) + 0.01f * static_cast<float>((n * 7 + i) % 13);
    for (std::size_t i = 0; i < var_size; ++i) var[i] = 0.0004f * static_cast<float>((n + i * 3) % 29);
    if (odd < mean_size) mean[odd] = odd_value;
    if (odd < var_size) var[odd] = odd_value;
    return make_user("id-" + std::to_string(n), "Viewer " + std::to_string(n), mean, var);
}

SignatureBook odd_book(const SessionSignature& x) {
    SignatureBook book;
    std::size_t n = 0;
    const struct {
        std::size_t mean_size, var_size, odd;
        float value;
    } shapes[] = {
        {80, 80, SIZE_MAX, 0.0f}, {0, 0, SIZE_MAX, 0.0f},  {1, 1, SIZE_MAX, 0.0f},   {79, 80, SIZE_MAX, 0.0f},
        {80, 79, SIZE_MAX, 0.0f}, {81, 81, SIZE_MAX, 0.0f}, {120, 90, SIZE_MAX, 0.0f}, {80, 0, SIZE_MAX, 0.0f},
        {80, 40, SIZE_MAX, 0.0f}, {80, 80, 5, kNaN},        {80, 80, 79, kInf},        {80, 80, 0, -kInf},
        {81, 81, 80, kNaN},       {80, 80, 12, -0.0f},      {80, 80, 30, -3.0f},       {80, 80, 44, 1e30f},
        {3, 80, 1, kNaN},         {80, 80, 2, 1e-30f},
    };
    for (int round = 0; round < 3; ++round) {
        for (const auto& shape : shapes) book.users.push_back(shaped_viewer(x, n++, shape.mean_size, shape.var_size, shape.odd, shape.value));
    }
    // Two exact copies: equal shares keep book order.
    book.users.push_back(book.users[0]);
    book.users.back().user_id = "copy";
    return book;
}

class ProbeReference : public ProbeTest {
protected:
    void SetUp() override {
        ProbeTest::SetUp();
        build_session(stats, 40, 12);
    }
    void expect_as_literal(const SignatureBook& b) {
        ProbeState state;
        probe_session(state, stats, b, calibration, now);
        expect_identical(state, literal_probe(stats, b, calibration, now));
    }
};

TEST_F(ProbeReference, OddShapesAndNonNumbersGiveTheLiteralResult) {
    const SignatureBook b = odd_book(session_vector());
    for (const Calibration c : {Calibration{}, Calibration{40.0f, -3.0f, 0.3f, true}, Calibration{0.0f, 0.0f, 0.3f, false},
                                Calibration{kNaN, 1.5f, 0.3f, false}, Calibration{1e38f, 0.0f, 0.3f, false}}) {
        SCOPED_TRACE(c.temperature);
        calibration = c;
        expect_as_literal(b);
    }
}

TEST_F(ProbeReference, LargeBooksGiveTheLiteralResult) {
    for (const std::size_t viewers : {1u, 7u, 8u, 9u, 1000u}) {
        SCOPED_TRACE(viewers);
        SignatureBook b = viewer_book(viewers);
        for (UserSignature& u : odd_book(session_vector()).users) b.users.insert(b.users.begin() + b.users.size() / 2, u);
        expect_as_literal(viewer_book(viewers));
        expect_as_literal(b);
    }
}

// One form serves probe after probe: as the session moves the ranks change hands, and
// each match still names its own viewer; a form prepared for another book of the same
// size names the new viewers.
TEST_F(ProbeReference, APreparedFormFollowsTheRanking) {
    const SessionSignature x = session_vector();
    SignatureBook b;
    for (std::size_t n = 0; n < 20; ++n) b.users.push_back(shaped_viewer(x, n, 80, 80));
    ProbeBook form;
    prepare_probe_book(form, probe, b);
    std::vector<std::string> leaders;
    for (int step = 0; step < 12; ++step) {
        add_like(stats, sample_latent(step * 3 + 1), sample_features(step), 300 + 90 * step, now);
        now += 400;
        probe_session(probe, stats, b, form, calibration, now);
        expect_identical(probe, literal_probe(stats, b, calibration, now));
        leaders.push_back(probe.matches[0].user_id);
    }
    EXPECT_GT(std::set<std::string>(leaders.begin(), leaders.end()).size(), 1u) << "the ranking never changed";

    for (UserSignature& u : b.users) u.display_name += " (new)";
    prepare_probe_book(form, probe, b);
    probe_session(probe, stats, b, form, calibration, now);
    expect_identical(probe, literal_probe(stats, b, calibration, now));
}

}  // namespace
}  // namespace kova::test
