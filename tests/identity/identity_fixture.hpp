// Shared set-up for the identity tests: an App with a scripted wall clock and helpers
// that build session statistics the way frames and likes advance them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "app/app.hpp"
#include "identity/identity.hpp"
#include "store/store.hpp"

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

// An App as the tests need it: a scripted clock, a session started at kSessionStart and
// 5 s old, consent granted, and no store or key unless use_store() is called.
class IdentityTest : public ::testing::Test {
protected:
    std::int64_t now = kSessionStart + 5000;
    App app;
    std::filesystem::path dir;

    void SetUp() override {
        app.clock.wall_ms = [this] { return now; };
        app.session_stats.session_start_ms = kSessionStart;
        app.session_stats.last_activity_ms = kSessionStart;
        app.consent_granted = true;
    }

    void TearDown() override {
        app.store.reset();
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }

    // Gives the App a real database in a fresh folder and a fixed artefact key, so that
    // saving succeeds and leaves the enrolment message in place.
    void use_store() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        dir = std::filesystem::temp_directory_path() / ("kova-identity-" + std::to_string(::getpid()) + "-" + name);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        auto store = Store::open(dir / "kova.sqlite3");
        ASSERT_TRUE(store.has_value()) << store.error().text();
        app.store = std::move(*store);
        Key key{};
        for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 11 + 3);
        app.store_key = key;
    }

    // The normalized signature of the session as it stands now.
    SessionSignature session_vector() const {
        return normalize_signature(compute_session_signature(app.session_stats, now));
    }
};

}  // namespace kova::test
