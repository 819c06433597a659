/*
 * Reads both clocks when the window hides, then shifts the frame's two time origins by the gap.
 */
#include "app/hidden_window.hpp"

#include <algorithm>
#include <chrono>

#include "common/numeric.hpp"

namespace kova {

HiddenSince note_hidden(const App& app) { return HiddenSince{app.now_instant(), app.now_ms()}; }

void resume_after_hidden(App& app, const HiddenSince& since) {
    const auto hidden_for = std::max(app.now_instant() - since.instant, Instant::duration::zero());
    app.frame.shown_instant += hidden_for;
    // A frame shown at 1,000 ms and hidden from 4,000 to 9,000 gets origin 6,000, so its age is
    // still 3,000.
    const std::int64_t hidden_ms = std::max<std::int64_t>(0, saturating_difference(app.now_ms(), since.wall_ms));
    app.frame.shown_at_ms = saturating_sum(app.frame.shown_at_ms, hidden_ms);
}

}  // namespace kova
