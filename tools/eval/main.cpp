// kova-eval: simulated viewers against the program's own operations, without a window.
//
//   kova-eval [--quick] [--threads N] [--from FIGURES.json] [--out FIGURES.json]
//             [--write-bands BANDS.json] [--check BANDS.json]
//
// --quick runs the first seeds and the first household only. --from takes the figures
// of an earlier run instead of running. --write-bands records bands around the figures
// (of a full run); --check fails (exit status 1) when a figure lies outside the given
// bands.
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "eval/evaluation.hpp"

namespace {

struct Arguments {
    bool quick = false;
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of one thread.
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::optional<std::string> from, out, write_bands, check;
};

// An option that needs a value but stands last matches no branch with `has_value` and ends in the
// same refusal as an unknown word. When an option is repeated, the later value wins.
std::optional<Arguments> parse(int argc, char** argv) {
    Arguments a;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--quick") {
            a.quick = true;
        } else if (arg == "--threads" && has_value) {
            const std::string_view v = argv[++i];
            // from_chars reports text that does not start with a number and values too large for
            // the type. Zero parses without error, so it is refused separately.
            if (std::from_chars(v.data(), v.data() + v.size(), a.threads).ec != std::errc{} || a.threads == 0) {
                return std::nullopt;
            }
        } else if (arg == "--from" && has_value) {
            a.from = argv[++i];
        } else if (arg == "--out" && has_value) {
            a.out = argv[++i];
        } else if (arg == "--write-bands" && has_value) {
            a.write_bands = argv[++i];
        } else if (arg == "--check" && has_value) {
            a.check = argv[++i];
        } else {
            return std::nullopt;
        }
    }
    return a;
}

// Replaces the file's previous content. A stream that failed to open ignores the write and stays
// failed, so the single test at the end covers opening as well as writing.
bool write_json(const std::string& path, const kova::eval::Json& json) {
    std::ofstream out(path, std::ios::trunc);
    out << json.dump(1) << '\n';
    return static_cast<bool>(out);
}

std::optional<kova::eval::Json> read_json(const std::string& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    // With exceptions off, malformed text yields a discarded value, so a bad file and a missing
    // one both come back as nullopt.
    auto json = kova::eval::Json::parse(in, nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded()) return std::nullopt;
    return json;
}

}  // namespace

// Exit status 0 means done, 1 that a figure lies outside the bands, and 2 that the arguments, a
// file or the shape of the bands stopped the work. Scripts can thus tell a changed figure from a
// failed call.
int main(int argc, char** argv) {
    using namespace kova::eval;
    const auto args = parse(argc, argv);
    if (!args) {
        std::cerr << "usage: kova-eval [--quick] [--threads N] [--from FIGURES.json] [--out FIGURES.json] "
                     "[--write-bands BANDS.json] [--check BANDS.json]\n";
        return 2;
    }
    std::optional<Json> bands;
    // Read before the evaluation, so an unreadable file ends the program at once and not after a
    // long run. From here on, a filled `bands` means that --check was given.
    if (args->check && !(bands = read_json(*args->check))) {
        std::cerr << "kova-eval: cannot read bands from " << *args->check << '\n';
        return 2;
    }

    Json figures;
    // With earlier figures no App is started, so --quick and --threads have no effect.
    if (args->from) {
        auto earlier = read_json(*args->from);
        if (!earlier) {
            std::cerr << "kova-eval: cannot read figures from " << *args->from << '\n';
            return 2;
        }
        figures = std::move(*earlier);
    } else {
        // Must come before evaluate, which starts the Apps that are to stay in memory.
        run_in_memory();
        Plan plan = args->quick ? quick_plan() : full_plan();
        plan.threads = args->threads;
        figures = evaluate(plan);
        std::cout << "kova-eval: " << figures["cost"]["learning_runs"].get<int>() << " learning runs and "
                  << figures["recognition"]["sessions"].get<int>() << " test sessions in "
                  << figures["cost"]["total_seconds"].get<double>() << " s on " << plan.threads << " threads\n";
    }
    if (args->out && !write_json(*args->out, figures)) {
        std::cerr << "kova-eval: cannot write " << *args->out << '\n';
        return 2;
    }
    // The draws behind the viewer bands use the quick plan's number of seeds even when the figures
    // come from a full run, so the bands allow for the scatter of the smaller run.
    if (args->write_bands && !write_json(*args->write_bands, bands_from(figures, BandSettings{.sample_seeds = quick_plan().seeds}))) {
        std::cerr << "kova-eval: cannot write " << *args->write_bands << '\n';
        return 2;
    }
    if (bands) {
        std::vector<std::string> problems;
        // Reading a value as the wrong type makes the Json library throw. That becomes status 2,
        // so bands of another shape are not taken for a figure out of range.
        try {
            problems = outside_bands(figures, *bands);
        } catch (const Json::exception& e) {
            std::cerr << "kova-eval: the bands in " << *args->check << " do not fit these figures: " << e.what()
                      << '\n';
            return 2;
        }
        // Prints all the problems before returning, so one run shows the whole extent of a change.
        for (const std::string& p : problems) std::cout << "outside the bands: " << p << '\n';
        if (!problems.empty()) return 1;
        std::cout << "kova-eval: every figure within the bands\n";
    }
    return 0;
}
