// A whole evaluation: what to run, running it in parallel, and its figures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "eval/experiments.hpp"
#include "eval/report.hpp"

namespace kova::eval {

struct Plan {
    std::uint32_t seeds = 20;
    std::size_t answers = 400;
    std::vector<Rhythm> rhythms{kRhythms.begin(), kRhythms.end()};
    // Identity Probe from the first frame is run with these rhythms only.
    std::vector<Rhythm> probe_rhythms{Rhythm::medium};
    // The runs that try the guide's advice: a viewer of the bright-and-radial combination
    // who also likes its parts, and slow viewers with the "scene seconds" slider raised.
    bool advice = true;
    float raised_scene_seconds = 3.0f;
    std::uint32_t households = 8;
    // More runs of the quick run's household (the first), the program started at other
    // times: how much its recognition figures move with the program's randomness alone.
    std::uint32_t replicates = 8;
    std::size_t enrolment_sessions = 2;
    std::size_t max_test_answers = 400;
    std::size_t base_rate_pictures = 10000;
    unsigned threads = 2;
};

// The full evaluation, and the quick one: its runs are the full run's first seeds and
// first household, so its figures are a part of the full run's.
Plan full_plan();
Plan quick_plan();

// Points the data folder and the configuration folder where nothing can be created, so
// that every App this process starts runs in memory and writes nothing anywhere.
void run_in_memory();

// Runs the plan and returns its figures, with the time each part took.
Json evaluate(const Plan& plan);

}  // namespace kova::eval
