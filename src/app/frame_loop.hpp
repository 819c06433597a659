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

// The size of the write-ahead log, in frames (database pages), from which an update
// without an answer copies it into the database: about 4 MB.
inline constexpr int kCheckpointFrames = 1000;

// Has the store copy its write-ahead log into the database once it holds
// kCheckpointFrames frames, in an update that took no answer (with consent, once the
// recorder's writer has no write waiting). The copy runs on the store's copier thread,
// so neither an update nor the writer waits for the disk writes that the answers'
// commits put off.
void keep_log_short(App& app);

// What came of the writes handed over before is reported first. Then steps 1 to 4 of
// one update: at most one like for Space, at most one timeout, refresh_picture, then
// the identity probe at the wall-clock now; an update that took no answer then keeps
// the write-ahead log short.
void update_before_panels(App& app, const FrameInput& input);

}  // namespace kova
