/*
 * Runs simulated viewers against the App and gathers the results as one Json object. evaluate
 * takes the parts in turn: base rates, learning runs, advice and recognition. The learning, advice
 * and recognition parts list their jobs first, run them in parallel with one result slot per job,
 * and then turn the results into figures. The plan decides how many jobs there are and which parts
 * are left out. run_in_memory changes the environment that start-up reads, so it has to be called
 * before the first App starts.
 */
#include "eval/evaluation.hpp"

#include <chrono>
#include <cstdlib>

#include "eval/stats.hpp"

namespace kova::eval {

namespace {

using Seconds = std::chrono::duration<double>;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return Seconds(std::chrono::steady_clock::now() - start).count();
}

// One learning run, described completely before any thread starts, so that a worker needs nothing
// but its index.
struct Job {
    TasteKind taste;
    Rhythm rhythm;
    Start start;
    std::uint32_t seed;
    Variation variation;
};

std::vector<LearningRun> run_jobs(const std::vector<Job>& jobs, const Plan& plan) {
    // The vector gets its full size here and does not grow later. Job i writes only slot i, so the
    // workers need no lock and the results keep the order of the jobs, whichever finishes first.
    std::vector<LearningRun> runs(jobs.size());
    run_parallel(jobs.size(), plan.threads, [&](std::size_t i) {
        runs[i] = learning_run(jobs[i].taste, jobs[i].rhythm, jobs[i].start, jobs[i].seed, plan.answers,
                               Stepping::answers_only, jobs[i].variation);
    });
    return runs;
}

std::vector<LearningRun> learning_runs(const Plan& plan) {
    std::vector<Job> jobs;
    for (TasteKind taste : kTastes) {
        for (Start start : kStarts) {
            // Runs that start with the identity probe have their own list of rhythms. With two
            // rhythms in the list and 3 seeds, a taste and start give 2 * 3 = 6 jobs.
            const auto& rhythms = start == Start::identity_probe ? plan.probe_rhythms : plan.rhythms;
            for (Rhythm rhythm : rhythms) {
                for (std::uint32_t seed = 0; seed < plan.seeds; ++seed) jobs.push_back({taste, rhythm, start, seed, {}});
            }
        }
    }
    return run_jobs(jobs, plan);
}

// The runs of the advice: the program starts at the times of the reference runs of the
// same seeds, so it shows the same cold pool. A viewer who likes the parts draws its own
// chances; a slow viewer with the raised limit draws the reference viewer's.
std::vector<LearningRun> parts_runs(const Plan& plan) {
    std::vector<Job> jobs;
    for (Rhythm rhythm : plan.rhythms) {
        for (std::uint32_t seed = 0; seed < plan.seeds; ++seed) {
            jobs.push_back({TasteKind::bright_radial, rhythm, Start::cold_pool, seed,
                            Variation{.judged_by = TasteKind::bright_or_radial}});
        }
    }
    return run_jobs(jobs, plan);
}

std::vector<LearningRun> raised_limit_runs(const Plan& plan) {
    std::vector<Job> jobs;
    // Every taste is run, but only with the slow rhythm, as the raised limit is about viewers who
    // take long to answer.
    for (TasteKind taste : kTastes) {
        for (std::uint32_t seed = 0; seed < plan.seeds; ++seed) {
            jobs.push_back({taste, Rhythm::slow, Start::cold_pool, seed,
                            Variation{.judged_by = std::nullopt, .scene_seconds = plan.raised_scene_seconds}});
        }
    }
    return run_jobs(jobs, plan);
}

// Enrolment is one household's sequence of program runs; the test sessions after it
// are independent of each other.
std::vector<TestSession> recognition_sessions(const Plan& plan, std::vector<Household> households) {
    // `households` is this call's own copy, so whatever enrolment does to an entry does not reach
    // the caller's list. learned[h] belongs to households[h].
    std::vector<Learned> learned(households.size());
    run_parallel(households.size(), plan.threads,
                 [&](std::size_t h) { learned[h] = enrol_household(households[h], plan.enrolment_sessions); });

    // Inside this function the name hides the outer Job. `person` is an index into the household's
    // strangers if `stranger` is set, and into its members otherwise.
    struct Job {
        std::size_t household, person;
        bool stranger;
    };
    std::vector<Job> jobs;
    // A household h with two members and one stranger gives {h, 0, false}, {h, 1, false} and {h,
    // 0, true}.
    for (std::size_t h = 0; h < households.size(); ++h) {
        for (std::size_t m = 0; m < households[h].members.size(); ++m) jobs.push_back({h, m, false});
        for (std::size_t s = 0; s < households[h].strangers.size(); ++s) jobs.push_back({h, s, true});
    }
    std::vector<TestSession> sessions(jobs.size());
    // This second round may start only when the first has finished, because all test sessions of a
    // household begin from the same learned[h].
    run_parallel(jobs.size(), plan.threads, [&](std::size_t i) {
        const Job& j = jobs[i];
        sessions[i] = test_session(households[j.household], learned[j.household], j.person, j.stranger,
                                   plan.max_test_answers);
    });
    return sessions;
}

}  // namespace

Plan full_plan() { return Plan{}; }

// The zeros and the false switch parts off: evaluate then leaves out "base_rates", "advice" and
// the replicates under "recognition". Fields not set here keep the defaults of the full plan.
Plan quick_plan() {
    Plan plan;
    plan.seeds = 3;
    plan.households = 1;
    plan.base_rate_pictures = 0;
    plan.advice = false;
    plan.replicates = 0;
    return plan;
}

// Setting environment variables is not synchronised with threads that read them, so this belongs
// before any parallel work.
void run_in_memory() {
    // A folder below a device cannot be made: start-up finds no store and no key.
    ::setenv("XDG_DATA_HOME", "/dev/null/kova-eval", 1);
    ::setenv("XDG_CONFIG_HOME", "/dev/null/kova-eval", 1);
}

Json evaluate(const Plan& plan) {
    const auto start = std::chrono::steady_clock::now();
    Json figures;
    // The raised limit is written as null when the advice is off, so the report does not show a
    // limit that no run used.
    figures["plan"] = Json{{"seeds", plan.seeds},
                           {"probe_rhythms", [&] {
                                Json names = Json::array();
                                for (Rhythm r : plan.probe_rhythms) names.push_back(rhythm_name(r));
                                return names;
                            }()},
                           {"raised_scene_seconds", plan.advice ? Json(plan.raised_scene_seconds) : Json()},
                           {"answers", plan.answers},
                           {"households", plan.households},
                           {"replicates", plan.replicates},
                           {"members", kMembers},
                           {"strangers", kStrangers},
                           {"enrolment_sessions", plan.enrolment_sessions},
                           {"max_test_answers", plan.max_test_answers},
                           {"base_rate_pictures", plan.base_rate_pictures},
                           {"threads", plan.threads}};

    auto part = std::chrono::steady_clock::now();
    // When this part is skipped its key is missing from the result, but its time still appears
    // under "cost", close to zero.
    if (plan.base_rate_pictures > 0) figures["base_rates"] = base_rate_figures(base_rates(plan.base_rate_pictures, 7));
    const double base_seconds = seconds_since(part);

    part = std::chrono::steady_clock::now();
    // The same runs feed both the learning and the viewer figures, so they are made once and kept.
    const std::vector<LearningRun> runs = learning_runs(plan);
    figures["learning"] = learning_figures(runs);
    figures["viewer"] = viewer_figures(runs);
    const double learning_seconds = seconds_since(part);

    part = std::chrono::steady_clock::now();
    if (plan.advice) {
        figures["advice"] = Json{{"likes_parts", learning_figures(parts_runs(plan))},
                                 {"raised_limit", learning_figures(raised_limit_runs(plan))}};
    }
    const double advice_seconds = seconds_since(part);

    part = std::chrono::steady_clock::now();
    std::vector<Household> households;
    for (std::uint32_t h = 0; h < plan.households; ++h) households.push_back(make_household(h));
    figures["recognition"] = recognition_figures(recognition_sessions(plan, households));
    if (plan.replicates > 0) {
        std::vector<Household> replicates;
        for (std::uint32_t r = 1; r <= plan.replicates; ++r) {
            // Each replicate is household 0 built again and told apart only by its number, which
            // has to be set before the sessions run, since the results are sorted by it below.
            replicates.push_back(make_household(0));
            replicates.back().replicate = r;
        }
        const std::vector<TestSession> sessions = recognition_sessions(plan, replicates);
        Json runs = Json::array();
        for (std::uint32_t r = 1; r <= plan.replicates; ++r) {
            std::vector<TestSession> of_replicate;
            // All replicates were tested in one parallel batch, so each one's sessions are picked
            // out again before its figures are made.
            for (const TestSession& s : sessions) {
                if (s.replicate == r) of_replicate.push_back(s);
            }
            // The sessions picked out come from a single household, so the first entry of the list
            // is the whole result of the replicate.
            Json entry = recognition_figures(of_replicate)["households"][0];
            entry["replicate"] = r;
            runs.push_back(std::move(entry));
        }
        // This must come after the assignment to "recognition" above, which replaces the whole
        // value and would drop the replicates.
        figures["recognition"]["replicates"] = std::move(runs);
    }
    const double recognition_seconds = seconds_since(part);

    // "learning_runs" counts the runs of the learning part alone; those made for the advice are
    // not in it, though their time is listed.
    figures["cost"] = Json{{"base_rates_seconds", base_seconds},
                           {"learning_seconds", learning_seconds},
                           {"advice_seconds", advice_seconds},
                           {"recognition_seconds", recognition_seconds},
                           {"total_seconds", seconds_since(start)},
                           {"learning_runs", runs.size()},
                           {"threads", plan.threads}};
    return figures;
}

}  // namespace kova::eval
