// The identity probe: scores the running session against every enrolled viewer and
// divides 100 % between the viewers and "unknown".
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "identity/probe.hpp"

#include "common/numeric.hpp"
#include "identity/signature.hpp"

namespace kova {
namespace {

constexpr float kUnknownFloor = 0.05f;

// How much the session says, 0 to 1: likes, age (ms) and frames shown.
float session_evidence(const SessionSignature& s) {
    const float likes = s[signature_at::kLikes], frames = s[signature_at::kFrames], age = s[signature_at::kAgeMs];
    const float e = 0.4f * clamp01(likes / 12.0f) + 0.4f * clamp01(age / 90.0f) + 0.2f * clamp01(frames / 40.0f);
    return clamp01(e);
}

struct Score {
    float similarity = 0;
    float distance = 0;
};

// Cosine similarity over the leading k entries and the variance-weighted distance over
// the leading j entries. `x_sq_prefix[k]` is Σ x[i]² over i < k, accumulated in index
// order, so it equals the sum taken afresh for each viewer.
Score score_viewer(const SessionSignature& x, const std::array<float, kSignatureSize + 1>& x_sq_prefix,
                   const UserSignature& user) {
    Score out;
    const std::size_t k = std::min(kSignatureSize, user.mean.size());
    if (k == 0) return out;
    const float* m = user.mean.data();
    float dot = 0.0f, m_sq = 0.0f;
    for (std::size_t i = 0; i < k; ++i) {
        dot += x[i] * m[i];
        m_sq += m[i] * m[i];
    }
    const float nx = std::sqrt(x_sq_prefix[k]);
    const float nm = std::sqrt(m_sq);
    out.similarity = dot / std::fmax(nx * nm, 0.000000001f);

    const std::size_t j = std::min(k, user.var.size());
    const float* v = user.var.data();
    float weighted = 0.0f;
    for (std::size_t i = 0; i < j; ++i) {
        const float d = x[i] - m[i];
        // max(v, 0.001) with a NaN variance also giving 0.001, as fmax does, but inline.
        const float weight = v[i] > 0.001f ? v[i] : 0.001f;
        weighted += d * d / weight;
    }
    out.distance = j == 0 ? 0.0f : std::sqrt(weighted);
    return out;
}

// One viewer's figures before they are copied, in rank order, into probe_state.
struct Scored {
    float similarity;
    float distance;
    float probability;
    float share;
    std::uint32_t user;  // index in the book
};

// Highest share first; equal shares keep book order (the sort is stable). A share that
// is not a number (a viewer record holding non-finite values) goes after every number.
bool ranks_before(const Scored& a, const Scored& b) {
    if (std::isnan(a.share)) return false;
    if (std::isnan(b.share)) return true;
    return a.share > b.share;
}

}  // namespace

void probe_session(ProbeState& state, const SessionStats& stats, const SignatureBook& book,
                   const Calibration& calibration, std::int64_t now) {
    const SessionSignature s = compute_session_signature(stats, now);
    const float evidence = session_evidence(s);
    state.evidence = evidence;
    state.calibration_trained = calibration.trained;

    const auto& users = book.users;
    if (users.empty()) {
        state.matches.clear();
        state.unknown_percent = 100.0f;
        return;
    }

    const SessionSignature x = normalize_signature(s);
    std::array<float, kSignatureSize + 1> x_sq_prefix{};
    for (std::size_t i = 0; i < kSignatureSize; ++i) x_sq_prefix[i + 1] = x_sq_prefix[i] + x[i] * x[i];

    const float temperature = calibration.temperature;
    const float bias = calibration.bias;
    std::vector<Scored> scored(users.size());
    float top = 0.0f;
    float total = 0.0f;
    for (std::size_t u = 0; u < users.size(); ++u) {
        const Score score = score_viewer(x, x_sq_prefix, users[u]);
        const float raw = score.similarity - score.distance / (score.distance + 8.0f);
        const float logit = raw * temperature - bias;
        const float probability = sigmoid(logit);
        scored[u] = Scored{score.similarity, score.distance, probability, 0.0f, static_cast<std::uint32_t>(u)};
        if (probability > top) top = probability;  // false for NaN, which is passed over
        total += probability;
    }

    const float unknown =
        std::fmax(kUnknownFloor, 0.5f * clamp01(1.0f - evidence) + 0.5f * clamp01(1.0f - top));
    total += unknown;
    if (!std::isfinite(total) || total <= 0.000001f) total = 1.0f;

    for (Scored& sc : scored) sc.share = sc.probability * 100.0f / total;
    state.unknown_percent = unknown * 100.0f / total;
    std::stable_sort(scored.begin(), scored.end(), ranks_before);

    // The previous result's entries are overwritten in place, so their strings keep their
    // storage from one interface frame to the next.
    state.matches.resize(scored.size());
    for (std::size_t r = 0; r < scored.size(); ++r) {
        const Scored& sc = scored[r];
        const UserSignature& user = users[sc.user];
        ProbeMatch& match = state.matches[r];
        match.user_id = user.user_id;
        match.display_name = user.display_name;
        match.similarity = sc.similarity;
        match.distance = sc.distance;
        match.probability = sc.probability;
        match.share = sc.share;
    }
}

}  // namespace kova
