// Shared set-up for the identity tests: helpers that build session statistics the way
// frames and likes advance them, viewer records, and the probe's inputs and result.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "identity/probe.hpp"
#include "identity/session_stats.hpp"
#include "identity/signature.hpp"

namespace kova::test {

inline constexpr std::int64_t kSessionStart = 1'700'000'000'000;

// A liked latent whose entries differ from one like to the next.
inline Latent sample_latent(int like) {
    Latent l{};
    for (std::size_t i = 0; i < l.size(); ++i) l[i] = static_cast<float>((like * 7 + i * 3) % 10) / 10.0f;
    return l;
}

inline FrameFeatures sample_features(int like) {
    FrameFeatures f{};
    for (std::size_t i = 0; i < f.size(); ++i) f[i] = static_cast<float>((like * 5 + i) % 8) / 8.0f;
    return f;
}

// The bookkeeping a new frame does on the session counters.
inline void show_frames(SessionStats& s, std::uint32_t count, bool from_cold_pool = false) {
    s.frames_shown += count;
    if (from_cold_pool) s.cold_frames += count;
}

// The bookkeeping a like at `at` (Unix ms) with reaction time `rt` does on the counters.
inline void add_like(SessionStats& s, const Latent& latent, const FrameFeatures& features, std::int64_t rt,
                     std::int64_t at, bool from_cold_pool = false) {
    s.likes += 1;
    s.liked_latent_stats.push(latent);
    s.liked_feature_stats.push(features);
    s.rt_count += 1;
    s.rt_sum += static_cast<double>(rt);
    s.rt_sq_sum += static_cast<double>(rt) * static_cast<double>(rt);
    if (s.last_like_ms) {
        const double gap = static_cast<double>(at - *s.last_like_ms);
        s.interval_count += 1;
        s.interval_sum += gap;
        s.interval_sq_sum += gap * gap;
    }
    s.last_like_ms = at;
    if (from_cold_pool) s.cold_likes += 1;
}

// `frames` frames shown and `likes` of them liked, one like every 700 ms from the start.
inline void build_session(SessionStats& s, std::uint32_t frames, std::uint32_t likes) {
    show_frames(s, frames);
    for (std::uint32_t i = 0; i < likes; ++i) {
        const int k = static_cast<int>(i);
        add_like(s, sample_latent(k), sample_features(k), 400 + 50 * k, s.session_start_ms + 700 * (k + 1));
    }
}

inline UserSignature make_user(std::string id, std::string name, std::vector<float> mean, std::vector<float> var) {
    UserSignature u;
    u.user_id = std::move(id);
    u.display_name = std::move(name);
    u.mean = std::move(mean);
    u.var = std::move(var);
    u.n_sessions = 1;
    u.created_at = 5;
    u.updated_at = 5;
    return u;
}

inline std::vector<float> as_vector(const SessionSignature& s) { return {s.begin(), s.end()}; }

// What the probe reads and writes: a session started at kSessionStart and 5 s old, a
// book, a calibration and the probe's result.
class ProbeTest : public ::testing::Test {
protected:
    std::int64_t now = kSessionStart + 5000;
    SessionStats stats = new_session_stats(kSessionStart);
    SignatureBook book;
    Calibration calibration;
    ProbeState probe;

    void run_probe() { probe_session(probe, stats, book, calibration, now); }

    // The normalized signature of the session as it stands now.
    SessionSignature session_vector() const { return normalize_signature(compute_session_signature(stats, now)); }
};

}  // namespace kova::test
