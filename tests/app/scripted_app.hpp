// A bare App for the frame and answer tests: scripted clocks, a generator and cold
// pool seeded from a chosen start time, no store and no consent (nothing is logged).
#pragma once

#include <chrono>
#include <cstdint>

#include "app/app.hpp"
#include "latent/latent.hpp"
#include "render/pixel_field.hpp"
#include "support/latent_draws.hpp"
#include "support/scripted_clock.hpp"

namespace kova::test {

struct ScriptedApp {
    ScriptedClock time;
    App app;

    void advance_ms(std::int64_t ms) { time.advance(std::chrono::milliseconds(ms)); }
    std::int64_t now() const { return time.now_ms(); }
};

// An App as start-up leaves it just before the first frame is chosen, started at t0.
inline ScriptedApp make_scripted_app(std::int64_t t0) {
    ScriptedApp s;
    *s.time.wall = t0;
    s.app.clock = s.time.clock();

    App& app = s.app;
    app.learning.rng = Rng::from_start_time(t0);
    app.learning.cold_pool = build_cold_pool(app.learning.rng);
    app.frame.pixel_field.render_seed = render_seed_for(t0);
    app.session.started_at_ms = t0;
    app.frame.shown_at_ms = t0;
    app.frame.shown_instant = *s.time.mono;
    app.session.session_stats.session_start_ms = t0;
    app.session.session_stats.last_activity_ms = t0;
    app.status_message = "Local preview ready.";
    return s;
}

}  // namespace kova::test
