#include "eval/screen.hpp"

#include <cmath>

#include "app/record_response.hpp"

namespace kova::eval {

namespace {

constexpr std::int64_t kSecondNs = 1'000'000'000;
constexpr std::int64_t kUpdatesPerSecond = 60;

// Takes note of a frame change since the last look: the answered frame is recorded
// and the new one becomes the frame on screen. Right after an answer the picture
// showing is the new frame's first one (rendered at 0 s).
void observe(Screen& s) {
    const std::int64_t frame = frame_on_screen(s.app);
    if (frame == s.frame) return;
    const std::uint32_t likes = session_likes(s.app);
    s.answers.push_back(Answer{likes > s.likes, s.inside, s.latent});
    s.likes = likes;
    s.frame = frame;
    s.shown_update = s.update;
    s.latent = latent_on_screen(s.app);
    s.inside = inside_taste(s.taste, picture_on_screen(s.app));
}

// Update k with this input: the window-free part of the frame loop, as the shell runs it.
void step(Screen& s, std::int64_t k, FrameInput input = {}) {
    s.time->ns = update_ns(k);
    s.update = k;
    update_before_panels(s.app, input);
    observe(s);
}

// Runs the updates before update k that change nothing the run depends on, when every
// update is to run.
void idle_until(Screen& s, std::int64_t k) {
    if (s.stepping != Stepping::every_update) return;
    for (std::int64_t j = s.update + 1; j < k; ++j) step(s, j);
}

// The frame is left alone until the time limit ends it.
void let_pass(Screen& s) {
    const std::int64_t shown = update_ns(s.shown_update);
    const std::int64_t limit = frame_time_limit(s.app).count();
    std::int64_t k = s.update + 1;
    while (update_ns(k) - shown < limit) ++k;
    idle_until(s, k);
    step(s, k);
}

}  // namespace

std::int64_t wall_ms(const SimTime& time) { return time.start_ms + time.ns / 1'000'000; }

Clock sim_clock(std::shared_ptr<const SimTime> time) {
    const Instant origin = Instant{} + std::chrono::hours(1);
    return Clock{[time] { return wall_ms(*time); },
                 [time, origin] { return origin + std::chrono::nanoseconds(time->ns); }};
}

std::int64_t update_ns(std::int64_t k) { return (k * kSecondNs + kUpdatesPerSecond / 2) / kUpdatesPerSecond; }

std::int64_t first_update_after(std::int64_t ns) {
    std::int64_t k = ns * kUpdatesPerSecond / kSecondNs;
    while (k > 0 && update_ns(k - 1) > ns) --k;
    while (update_ns(k) <= ns) ++k;
    return k;
}

std::unique_ptr<Screen> open_screen(std::int64_t start_ms, Stepping stepping, Taste taste, const Learned* learned) {
    auto time = std::make_shared<SimTime>(SimTime{start_ms, 0});
    auto s = std::make_unique<Screen>();
    s->time = time;
    s->app = start_app(sim_clock(time));
    s->stepping = stepping;
    s->taste = taste;
    if (learned) carry_over(s->app, *learned);
    s->frame = frame_on_screen(s->app);
    s->latent = latent_on_screen(s->app);
    s->inside = inside_taste(taste, picture_on_screen(s->app));
    step(*s, 0);
    return s;
}

void play_frame(Screen& s, Viewer& viewer) {
    const std::int64_t reaction = std::llround(viewer.reaction_seconds() * static_cast<double>(kSecondNs));
    if (reaction >= frame_time_limit(s.app).count()) return let_pass(s);

    // The press is taken by the first update after it; the viewer judged the picture of
    // the update before, at the earliest the one in which the frame was chosen.
    const std::int64_t answering = first_update_after(update_ns(s.shown_update) + reaction);
    if (answering - 1 > s.update) {
        idle_until(s, answering - 1);
        step(s, answering - 1);
    }
    switch (viewer.judge(picture_on_screen(s.app))) {
        case Verdict::like:
            idle_until(s, answering);
            step(s, answering, FrameInput{.space_presses = 1});
            return;
        case Verdict::skip:
            // The Skip button acts while the panels are laid out, after the time limit's
            // check: a press just before the limit lands on the next frame.
            idle_until(s, answering);
            step(s, answering);
            record_response(s.app, EventKind::Skip);
            observe(s);
            return;
        case Verdict::let_pass: return let_pass(s);
    }
}

std::int64_t screen_now_ms(const Screen& s) { return wall_ms(*s.time); }

}  // namespace kova::eval
