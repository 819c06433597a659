// A running App on a simulated clock, driven by a simulated viewer the way the window
// drives the program: one update every 1/60 s, Space for a like (seen at the first
// update after the press), the Skip button acting in the panels of that update, and the
// time limit for everything else.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/app.hpp"
#include "app/frame_loop.hpp"
#include "eval/app_adapter.hpp"
#include "eval/viewer.hpp"

namespace kova::eval {

// Simulated time: the wall clock starts at `start_ms`; both clocks move only when the
// driver sets `ns`, the nanoseconds since start-up.
struct SimTime {
    std::int64_t start_ms = 0;
    std::int64_t ns = 0;
};
std::int64_t wall_ms(const SimTime& time);
Clock sim_clock(std::shared_ptr<const SimTime> time);

// The moment of update k: k × 1/60 s after start-up, to the nearest nanosecond.
std::int64_t update_ns(std::int64_t k);
// The first update strictly after `ns`.
std::int64_t first_update_after(std::int64_t ns);

// How the driver moves the clock. Between two answers an update only re-renders the
// picture and refreshes the probe, both recomputed from scratch by the next update, so
// running only the updates that matter (the one whose picture the viewer judges, the
// one that takes the answer, the one at the time limit) gives the same run as running
// every update; the tests hold the two to that.
enum class Stepping : std::uint8_t { answers_only, every_update };

// One answered frame: whether it was liked, whether its first picture lay inside the
// viewer's taste, and its latent.
struct Answer {
    bool liked = false;
    bool inside = false;
    Latent latent{};
};

struct Screen {
    std::shared_ptr<SimTime> time;
    App app;
    Stepping stepping = Stepping::answers_only;
    Taste taste;                 // for bookkeeping only: which pictures lie inside
    std::int64_t update = 0;     // the latest update run
    std::int64_t shown_update = 0;  // the update in which the frame on screen was chosen
    std::int64_t frame = 0;
    std::uint32_t likes = 0;
    bool inside = false;         // the frame on screen's first picture lies inside the taste
    Latent latent{};             // the frame on screen's latent
    std::vector<Answer> answers;
};

// Starts the program at `start_ms` and runs its first update. With `learned`, the App
// begins with that model and book, as a start-up that loads them does.
std::unique_ptr<Screen> open_screen(std::int64_t start_ms, Stepping stepping, Taste taste,
                                    const Learned* learned = nullptr);

// The viewer watches the frame on screen and answers it (or lets it time out). Adds one
// answer to screen.answers, two when a skip pressed just as the time limit ran out
// lands on the next frame.
void play_frame(Screen& screen, Viewer& viewer);

// The wall-clock now of the screen, in Unix ms.
std::int64_t screen_now_ms(const Screen& screen);

}  // namespace kova::eval
