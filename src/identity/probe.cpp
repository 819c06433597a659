// The identity probe: scores the running session against every enrolled viewer and
// divides 100 % between the viewers and "unknown".
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

constexpr std::size_t kLanes = 8;
constexpr std::size_t kBlockFloats = kSignatureSize * kLanes;
// Four viewers' values of one entry; each lane's operations are the scalar ones. A
// block is scored as two of them side by side.
using Lanes = float __attribute__((vector_size(4 * sizeof(float))));
constexpr std::size_t kHalf = 4;

float variance_weight(float v) { return v > 0.001f ? v : 0.001f; }

bool scored_in_blocks(const UserSignature& user) {
    return user.mean.size() >= kSignatureSize && user.var.size() >= kSignatureSize;
}

// The similarity and distance of the eight viewers of block `b`, each lane's sums taken
// in entry order as score_viewer takes them. `nx` is the session's norm over all 80 entries.
void score_block(ProbeBook& form, std::size_t b, const SessionSignature& x, float nx) {
    const float* means = form.block_means.data() + b * kBlockFloats;
    const float* weights = form.block_weights.data() + b * kBlockFloats;
    Lanes dot[2] = {}, weighted[2] = {};
    for (std::size_t i = 0; i < kSignatureSize; ++i) {
        const float xi = x[i];
        for (std::size_t h = 0; h < 2; ++h) {
            Lanes m, w;
            std::memcpy(&m, means + i * kLanes + h * kHalf, sizeof m);
            std::memcpy(&w, weights + i * kLanes + h * kHalf, sizeof w);
            dot[h] += xi * m;
            const Lanes d = xi - m;
            weighted[h] += d * d / w;
        }
    }
    const std::size_t lanes = std::min(kLanes, form.block_viewers.size() - b * kLanes);
    for (std::size_t l = 0; l < lanes; ++l) {
        const std::uint32_t u = form.block_viewers[b * kLanes + l];
        form.similarity[u] = dot[l / kHalf][l % kHalf] / std::fmax(nx * form.mean_norms[u], 0.000000001f);
        form.distance[u] = std::sqrt(weighted[l / kHalf][l % kHalf]);
    }
}

// The order of the ranking: highest share first, a share that is not a number (a
// viewer record holding non-finite values) after every number, and -0 with +0.
std::uint32_t rank_key(float share) {
    if (std::isnan(share)) return 0xFFFFFFFFu;
    const float s = share + 0.0f;
    std::uint32_t bits;
    std::memcpy(&bits, &s, sizeof bits);
    const std::uint32_t ascending = (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
    return ~ascending;
}

// Sorts the book indices by rank key, equal keys in book order: a stable sort by share,
// one byte of the key at a time.
void rank_viewers(ProbeBook& form, std::size_t n) {
    form.order.resize(n);
    form.sorted.resize(n);
    for (std::size_t u = 0; u < n; ++u) form.order[u] = static_cast<std::uint32_t>(u);
    for (unsigned shift = 0; shift < 32; shift += 8) {
        std::array<std::uint32_t, 257> start{};
        for (std::uint32_t u : form.order) ++start[((form.keys[u] >> shift) & 0xFFu) + 1];
        if (std::find(start.begin(), start.end(), n) != start.end()) continue;  // one byte value: order stays
        for (std::size_t d = 1; d < start.size(); ++d) start[d] += start[d - 1];
        for (std::uint32_t u : form.order) form.sorted[start[(form.keys[u] >> shift) & 0xFFu]++] = u;
        std::swap(form.order, form.sorted);
    }
}

}  // namespace

void prepare_probe_book(ProbeBook& form, ProbeState& state, const SignatureBook& book) {
    const auto& users = book.users;
    form = ProbeBook{};
    form.viewers = users.size();
    form.mean_norms.assign(users.size(), 0.0f);
    for (std::size_t u = 0; u < users.size(); ++u) {
        auto& list = scored_in_blocks(users[u]) ? form.block_viewers : form.other_viewers;
        list.push_back(static_cast<std::uint32_t>(u));
    }
    const std::size_t blocks = (form.block_viewers.size() + kLanes - 1) / kLanes;
    form.block_means.assign(blocks * kBlockFloats, 0.0f);
    form.block_weights.assign(blocks * kBlockFloats, 1.0f);
    for (std::size_t k = 0; k < form.block_viewers.size(); ++k) {
        const std::uint32_t u = form.block_viewers[k];
        const UserSignature& user = users[u];
        float m_sq = 0.0f;
        float* means = form.block_means.data() + (k / kLanes) * kBlockFloats + k % kLanes;
        float* weights = form.block_weights.data() + (k / kLanes) * kBlockFloats + k % kLanes;
        for (std::size_t i = 0; i < kSignatureSize; ++i) {
            m_sq += user.mean[i] * user.mean[i];
            means[i * kLanes] = user.mean[i];
            weights[i * kLanes] = variance_weight(user.var[i]);
        }
        form.mean_norms[u] = std::sqrt(m_sq);
    }
    state.match_viewers.clear();
}

void probe_session(ProbeState& state, const SessionStats& stats, const SignatureBook& book, ProbeBook& form,
                   const Calibration& calibration, std::int64_t now) {
    const SessionSignature s = compute_session_signature(stats, now);
    const float evidence = session_evidence(s);
    state.evidence = evidence;
    state.calibration_trained = calibration.trained;

    const auto& users = book.users;
    const std::size_t n = users.size();
    if (n == 0) {
        state.matches.clear();
        state.match_viewers.clear();
        state.unknown_percent = 100.0f;
        return;
    }

    const SessionSignature x = normalize_signature(s);
    std::array<float, kSignatureSize + 1> x_sq_prefix{};
    for (std::size_t i = 0; i < kSignatureSize; ++i) x_sq_prefix[i + 1] = x_sq_prefix[i] + x[i] * x[i];

    form.similarity.resize(n);
    form.distance.resize(n);
    form.probability.resize(n);
    form.keys.resize(n);
    const float nx = std::sqrt(x_sq_prefix[kSignatureSize]);
    for (std::size_t b = 0; b * kLanes < form.block_viewers.size(); ++b) score_block(form, b, x, nx);
    for (const std::uint32_t u : form.other_viewers) {
        const Score score = score_viewer(x, x_sq_prefix, users[u]);
        form.similarity[u] = score.similarity;
        form.distance[u] = score.distance;
    }

    const float temperature = calibration.temperature;
    const float bias = calibration.bias;
    float top = 0.0f;
    float total = 0.0f;
    for (std::size_t u = 0; u < n; ++u) {
        const float distance = form.distance[u];
        const float raw = form.similarity[u] - distance / (distance + 8.0f);
        const float logit = raw * temperature - bias;
        const float probability = sigmoid(logit);
        form.probability[u] = probability;
        if (probability > top) top = probability;  // false for NaN, which is passed over
        total += probability;
    }

    const float unknown =
        std::fmax(kUnknownFloor, 0.5f * clamp01(1.0f - evidence) + 0.5f * clamp01(1.0f - top));
    total += unknown;
    if (!std::isfinite(total) || total <= 0.000001f) total = 1.0f;

    for (std::size_t u = 0; u < n; ++u) form.keys[u] = rank_key(form.probability[u] * 100.0f / total);
    state.unknown_percent = unknown * 100.0f / total;
    rank_viewers(form, n);

    // The previous result's entries are overwritten in place, so their strings keep their
    // storage from one interface frame to the next, and are copied only when another
    // viewer took the rank.
    const std::size_t known = std::min(state.match_viewers.size(), n);
    state.matches.resize(n);
    state.match_viewers.resize(n);
    for (std::size_t r = 0; r < n; ++r) {
        const std::uint32_t u = form.order[r];
        ProbeMatch& match = state.matches[r];
        if (r >= known || state.match_viewers[r] != u) {
            match.user_id = users[u].user_id;
            match.display_name = users[u].display_name;
            state.match_viewers[r] = u;
        }
        match.similarity = form.similarity[u];
        match.distance = form.distance[u];
        match.probability = form.probability[u];
        match.share = form.probability[u] * 100.0f / total;
    }
}

void probe_session(ProbeState& state, const SessionStats& stats, const SignatureBook& book,
                   const Calibration& calibration, std::int64_t now) {
    ProbeBook form;
    prepare_probe_book(form, state, book);
    probe_session(state, stats, book, form, calibration, now);
}

}  // namespace kova
