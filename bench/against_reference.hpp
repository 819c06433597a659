// Timing a fast path against the literal transcription it must agree with, in the
// same process: each benchmark iteration times one pass of each, the two in turn, so
// that a change of load on the machine falls on both, and the ratio reported is that
// of the two medians.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace kova::bench {

// Wall time of one call of `pass`, in nanoseconds.
template <class Pass>
double pass_ns(Pass&& pass) {
    const auto begin = std::chrono::steady_clock::now();
    pass();
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - begin).count();
}

inline double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs `fast` and `reference` in turn once per iteration and reports the time of one
// call of each (a pass divided by `calls_per_pass`) and their ratio.
template <class Fast, class Reference>
void against_reference(benchmark::State& state, int calls_per_pass, Fast&& fast, Reference&& reference) {
    std::vector<double> fast_ns, reference_ns;
    for (auto _ : state) {
        fast_ns.push_back(pass_ns(fast));
        reference_ns.push_back(pass_ns(reference));
    }
    const double per_call = 1000.0 * calls_per_pass;
    state.counters["fast_us"] = median(fast_ns) / per_call;
    state.counters["reference_us"] = median(reference_ns) / per_call;
    state.counters["ratio"] = median(fast_ns) / median(reference_ns);
}

}  // namespace kova::bench
