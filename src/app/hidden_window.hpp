// What an iconified window does to the frame on screen. While the window is hidden no
// update runs, so nobody sees the picture and nobody can answer it; when the window
// comes back the same frame is shown again with the age it had when it was hidden.
// Its time limit, its animation and the reaction time of its answer count only the
// time it was on screen.
#pragma once

#include <cstdint>

#include "app/app.hpp"

namespace kova {

// When the window was hidden, on both of the App's clocks.
struct HiddenSince {
    Instant instant{};
    std::int64_t wall_ms = 0;
};

HiddenSince note_hidden(const App& app);

// Moves the frame's time origin (shown_instant and shown_at_ms) forward by the time
// the window was hidden, so the frame resumes at the age it had. A clock that went
// backwards moves nothing.
void resume_after_hidden(App& app, const HiddenSince& since);

}  // namespace kova
