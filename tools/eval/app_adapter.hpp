// Everything the evaluation reads from or does to an App, in one place: the App's
// fields are named only in app_adapter.cpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "app/app.hpp"
#include "eval/viewer.hpp"

namespace kova::eval {

// Start-up as the program runs it, with `clock`. The caller has pointed the data folder
// where nothing can be created (see run_in_memory), so the App runs as it does without
// storage: it learns and probes in memory and writes nothing.
App start_app(Clock clock);

// The top bar's mode selector.
void choose_mode(App& app, Mode mode);
// A private folder for one enrolment session's store, removed with what it holds when
// it goes. It must outlive the App whose store it holds.
struct SessionFolder {
    std::filesystem::path path;

    SessionFolder();
    ~SessionFolder();
    SessionFolder(const SessionFolder&) = delete;
    SessionFolder& operator=(const SessionFolder&) = delete;
};

// "Enable Local Learning" on a store of its own in `folder`, so that "Enroll Current
// Session" is allowed. There is no key, so no artefact is sealed; the rows go into the
// folder's database.
void allow_enrolment(App& app, const SessionFolder& folder);
// Types `name` into the enrolment field and presses "Enroll Current Session".
void enroll_as(App& app, const std::string& name);

std::int64_t frame_on_screen(const App& app);
std::uint32_t session_likes(const App& app);
const Latent& latent_on_screen(const App& app);
// The picture of the latest refresh, as the viewer sees it.
Picture picture_on_screen(const App& app);
std::chrono::nanoseconds frame_time_limit(const App& app);
// The time limit of a program that has just started ("scene seconds" untouched).
std::chrono::nanoseconds default_frame_time_limit();
// Moves the "scene seconds" slider to `seconds`.
void set_scene_seconds(App& app, float seconds);

const ProbeState& probe_result(const App& app);
const SessionStats& session_figures(const App& app);
const SignatureBook& enrolled_viewers(const App& app);
const Calibration& probe_calibration(const App& app);
const RewardModel& preference_model(const App& app);

// What a later start-up with storage would load: the preference model and the book.
struct Learned {
    RewardModel model;
    SignatureBook book;
};
Learned learned_state(const App& app);
// Puts `learned` into a freshly started App, as start-up puts loaded artefacts.
void carry_over(App& app, const Learned& learned);

}  // namespace kova::eval
