/*
 * Runs the part of an update that needs no window. Reports on earlier storage work come first,
 * then a like and the time limit may each answer the frame on screen, and the picture is drawn
 * last. Both answers go through the recording functions, which advance to the next frame, so
 * drawing afterwards shows the frame that is now current. The frame's age, measured from
 * shown_instant, drives both the time limit and the animation.
 */
#include "app/frame_loop.hpp"

#include <cmath>

#include "app/long_jobs.hpp"
#include "app/record_response.hpp"
#include "app/run_identity_probe.hpp"
#include "app/session_log.hpp"
#include "app/start_up.hpp"
#include "app/storage.hpp"

namespace kova {

// Zero, negative and NaN inputs all fail the comparison and give a zero limit, which any
// non-negative age reaches at once. For 2.5 the whole part is 2 s and the remainder becomes
// 500,000,000 ns.
std::chrono::nanoseconds scene_limit(float scene_seconds) {
    const double value = scene_seconds > 0.0f ? static_cast<double>(scene_seconds) : 0.0;
    const double whole = std::floor(value);
    auto nanos = static_cast<std::int64_t>(std::llround((value - whole) * 1e9));
    return std::chrono::seconds(static_cast<std::int64_t>(whole)) + std::chrono::nanoseconds(nanos);
}

float elapsed_seconds(Instant since, Instant now) {
    auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - since);
    // A now earlier than since counts as age zero, so the renderer never gets a negative time.
    if (elapsed.count() < 0) elapsed = std::chrono::nanoseconds(0);
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    const auto nanos = (elapsed - whole).count();
    return static_cast<float>(whole.count()) + static_cast<float>(nanos) / 1000000000.0f;
}

void refresh_picture(App& app) {
    const float t = elapsed_seconds(app.frame.shown_instant, app.now_instant());
    render_pixel_field(app.frame.pixel_field, app.frame.current_latent, t);
    app.frame.current_features = measure_features(app.frame.pixel_field.pixels);

    const PixelBytes& rgb = app.frame.pixel_field.pixels;
    // Three bytes per pixel become four: pixel 1 is read from bytes 3 to 5 and written to bytes 4
    // to 7, with the last one opaque.
    app.frame.picture_rgba.resize(std::size_t{kFieldSide} * kFieldSide * 4);
    for (std::size_t p = 0, n = std::size_t{kFieldSide} * kFieldSide; p < n; ++p) {
        app.frame.picture_rgba[p * 4 + 0] = rgb[p * 3 + 0];
        app.frame.picture_rgba[p * 4 + 1] = rgb[p * 3 + 1];
        app.frame.picture_rgba[p * 4 + 2] = rgb[p * 3 + 2];
        app.frame.picture_rgba[p * 4 + 3] = 255;
    }
}

void keep_log_short(App& app) {
    // The status line changes only when the call returns true; otherwise the message already there
    // stays.
    if (storage_of(app).keep_log_short(kCheckpointFrames)) {
        app.status_message = "Deleted rows cleared from the write-ahead log too: the other program let go of the database.";
    }
}

void update_before_panels(App& app, const FrameInput& input) {
    // What came of the writes handed over before, and of a long job that has ended, on
    // the status line.
    report_writes(app);
    pick_up_late_key(app);
    collect_store_check(app);
    collect_long_job(app);
    bool answered = false;
    // One like per update however many presses arrived; none while typing.
    if (input.space_presses >= 1 && !input.text_focus) {
        record_like(app);
        answered = true;
    }

    // The like above, if any, started the new frame's clock before this comparison.
    if (app.now_instant() - app.frame.shown_instant >= scene_limit(app.panel.scene_seconds)) {
        record_response(app, EventKind::Timeout);
        answered = true;
    }

    refresh_picture(app);
    run_identity_probe(app, app.now_ms());
    if (!answered) keep_log_short(app);
}

}  // namespace kova
