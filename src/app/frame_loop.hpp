// The part of the per-frame update that needs no window: Space likes, the time limit,
// the picture refresh and the probe refresh. The shell feeds it this update's input.
#pragma once

#include <chrono>

#include "app/app.hpp"

namespace kova {

struct FrameInput {
    int space_presses = 0;    // Space key events with the pressed flag (repeats count)
    bool text_focus = false;  // a text field holds keyboard focus
};

// scene_seconds as a duration: whole seconds plus the fraction rounded to the
// nearest nanosecond (2.2 gives 2 s + 200,000,048 ns).
std::chrono::nanoseconds scene_limit(float scene_seconds);

// Seconds since `since` as f32: whole seconds plus nanoseconds / 1e9.
float elapsed_seconds(Instant since, Instant now);

// Renders the current latent at its elapsed time, measures it and fills picture_rgba.
void refresh_picture(App& app);

// Steps 1 to 4 of one update: at most one like for Space, at most one timeout,
// refresh_picture, then the identity probe at the wall-clock now.
void update_before_panels(App& app, const FrameInput& input);

}  // namespace kova
