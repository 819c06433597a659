// A wall clock (Unix ms) and a monotonic clock for an App that move only when the test
// says so.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "app/app.hpp"

namespace kova::test {

struct ScriptedClock {
    std::shared_ptr<std::int64_t> wall = std::make_shared<std::int64_t>(1700000000000);
    std::shared_ptr<Instant> mono = std::make_shared<Instant>(Instant{} + std::chrono::hours(1));

    Clock clock() const {
        auto w = wall;
        auto m = mono;
        return Clock{[w] { return *w; }, [m] { return *m; }};
    }
    std::int64_t now_ms() const { return *wall; }

    // Moves both clocks forward together.
    void advance(std::chrono::milliseconds ms) {
        *wall += ms.count();
        *mono += ms;
    }
    void advance_ns(std::chrono::nanoseconds ns) {
        *mono += ns;
        *wall = *wall + std::chrono::duration_cast<std::chrono::milliseconds>(ns).count();
    }
};

}  // namespace kova::test
