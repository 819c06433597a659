// A bare App for selection and feedback tests: scripted clocks, a generator and cold
// pool seeded from a chosen start time, no store and no consent (nothing is logged).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "app/app.hpp"
#include "latent/latent.hpp"
#include "render/pixel_field.hpp"

namespace kova::test {

// The two clocks an App reads, moved only by the test.
struct ScriptedClock {
    std::int64_t wall_ms = 0;
    platform::Instant mono{};

    void advance_ms(std::int64_t ms) {
        wall_ms += ms;
        mono += std::chrono::milliseconds(ms);
    }
};

struct ScriptedApp {
    std::shared_ptr<ScriptedClock> time;
    App app;

    void advance_ms(std::int64_t ms) { time->advance_ms(ms); }
    std::int64_t now() const { return time->wall_ms; }
};

// An App as start-up leaves it just before the first frame is chosen, started at t0.
inline ScriptedApp make_scripted_app(std::int64_t t0) {
    ScriptedApp s{std::make_shared<ScriptedClock>(), App{}};
    s.time->wall_ms = t0;
    s.time->mono = platform::Instant{} + std::chrono::hours(1);
    std::shared_ptr<ScriptedClock> time = s.time;
    s.app.clock.wall_ms = [time] { return time->wall_ms; };
    s.app.clock.monotonic = [time] { return time->mono; };

    App& app = s.app;
    app.rng = Rng::from_start_time(t0);
    app.cold_pool = build_cold_pool(app.rng);
    app.pixel_field.render_seed = render_seed_for(t0);
    app.started_at_ms = t0;
    app.shown_at_ms = t0;
    app.shown_instant = s.time->mono;
    app.session_stats.session_start_ms = t0;
    app.session_stats.last_activity_ms = t0;
    app.consent_granted = false;
    app.status_message = "Local preview ready.";
    return s;
}

// True when two generators will produce the same draws from here on.
inline bool same_rng_state(const Rng& a, const Rng& b) {
    return a.key == b.key && a.block_counter == b.block_counter && a.buffer == b.buffer &&
           a.index == b.index;
}

}  // namespace kova::test
