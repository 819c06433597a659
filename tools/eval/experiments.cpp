/*
 * Plays simulated viewers against the program and records what they answered and what the probe
 * made of them. The generators for viewers, households and book draws are seeded from the
 * experiment's own parameters, so an experiment repeats without state shared between calls.
 * Recognition has a fixed order: a household is made, its members are enrolled one program run
 * after another with the learned state handed on, and test sessions then start from that final
 * state. Start times come from one scheme that keeps the kinds of run apart.
 */
#include "eval/experiments.hpp"

#include <algorithm>
#include <chrono>
#include <numeric>

#include "identity/probe.hpp"

namespace kova::eval {

namespace {

// SplitMix64: spreads a few small numbers into unrelated seeds.
std::uint64_t mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}
// Folds the parts in one after another, so their order counts: {1, 2} and {2, 1} give different
// seeds. The leading 1, 2 or 3 used for households, enrolment and test books keeps those streams
// apart for the same household index.
std::uint64_t mix(std::initializer_list<std::uint64_t> parts) {
    std::uint64_t h = 0;
    for (std::uint64_t p : parts) h = mix(h ^ p);
    return h;
}

// Leaves exactly `answers` entries, which matters because the curves later read all runs of a
// group at the same positions.
void play_answers(Screen& screen, Viewer& viewer, std::size_t answers) {
    while (screen.answers.size() < answers) play_frame(screen, viewer);
    screen.answers.resize(answers);  // a skip landing on the next frame can add one more
}

// Both ends are included: for 80 and 120 the remainder of 41 gives 0 to 40. `low` must not exceed
// `high`. A plain remainder does not depend on the standard library, while the algorithm of
// std::uniform_int_distribution does.
std::size_t draw_between(std::mt19937_64& random, std::size_t low, std::size_t high) {
    return low + static_cast<std::size_t>(random() % (high - low + 1));
}

// Takes a single number from the household's generator, as the seed of the viewer's own. How many
// traits are drawn here therefore does not shift the people drawn afterwards. A uniform draw of
// 0.75 would give a threshold shift of 0.015, or a skip propensity of 0.75.
Person draw_person(std::string name, TasteKind taste, std::mt19937_64& random) {
    Viewer viewer;
    viewer.random.seed(random());
    const auto uniform = [&] { return viewer.uniform(); };
    viewer.taste = Taste{taste, static_cast<float>((uniform() * 2.0 - 1.0) * 0.03)};
    viewer.median_seconds = rhythm_median_seconds(kRhythms[draw_between(viewer.random, 0, kRhythms.size() - 1)]);
    viewer.skip_propensity = 0.3 + 0.6 * uniform();
    return Person{std::move(name), std::move(viewer)};
}

// The book of `size` members: the player (when a member) and others drawn at random,
// in enrolment order.
SignatureBook smaller_book(const SignatureBook& book, std::size_t size, std::optional<std::size_t> player,
                           std::mt19937_64& random) {
    std::vector<std::size_t> others;
    for (std::size_t i = 0; i < book.users.size(); ++i) {
        // An empty `player` is unequal to every index, so for a stranger all users stay in the
        // draw.
        if (i != player) others.push_back(i);
    }
    std::shuffle(others.begin(), others.end(), random);
    // The player takes one of the places: size 5 with a player means four others. The caller asks
    // only for sizes below the book's, so there are enough others to take.
    std::vector<std::size_t> chosen(others.begin(), others.begin() + (size - (player ? 1 : 0)));
    if (player) chosen.push_back(*player);
    // The shuffle lost the enrolment order; sorting the indices brings it back before the users
    // are copied.
    std::sort(chosen.begin(), chosen.end());
    SignatureBook smaller;
    for (std::size_t i : chosen) smaller.users.push_back(book.users[i]);
    return smaller;
}

// Relies on the matches being ordered from the highest share down and on names being unique within
// a book. `player` is null for a stranger, which leaves the rank at 0 and `top_is_self` false.
// With no matches the shares stay 0.
BookReading read_probe(const ProbeState& probe, std::size_t book_size, const std::string* player) {
    BookReading r{book_size};
    if (!probe.matches.empty()) {
        r.top_share = probe.matches.front().share;
        if (probe.matches.size() > 1) r.second_share = probe.matches[1].share;
        for (std::size_t i = 0; player && i < probe.matches.size(); ++i) {
            if (probe.matches[i].display_name == *player) {
                r.self_rank = i + 1;
                break;
            }
        }
        r.top_is_self = player && probe.matches.front().display_name == *player;
    }
    r.unknown = probe.unknown_percent;
    // A tie counts for the viewer, not for "unknown".
    r.unknown_on_top = r.unknown > r.top_share;
    return r;
}

// The index of a household's `run`-th program run, for run_start_ms: households lie
// 1000 days apart and replicates 10007 days, beyond every household's runs.
std::uint64_t run_index(const Household& household, std::uint64_t run) {
    // Household 2, run 3, replicate 1 gives 2000 + 3 + 10007 = 12010. A household must stay below
    // 1000 runs, or it would reach into the next one's range.
    return std::uint64_t{household.index} * 1000 + run + std::uint64_t{household.replicate} * 10007;
}

}  // namespace

std::string_view start_name(Start start) {
    switch (start) {
        case Start::cold_pool: return "cold pool";
        case Start::entertainment: return "entertainment";
        case Start::identity_probe: return "identity probe";
    }
    return "?";
}

// One kind lies 100,000,000,000 ms from the next, about 1157.4 days. As that is not a whole number
// of days, neighbouring kinds do not share a start even when an index runs past 1157.
std::int64_t run_start_ms(std::uint32_t kind, std::uint64_t index) {
    // A day apart, from November 2023; each kind of run in its own stretch of years.
    return 1'700'000'000'000 + static_cast<std::int64_t>(kind) * 100'000'000'000'000 / 1000 +
           static_cast<std::int64_t>(index) * 86'400'000;
}

// The program's start depends on the seed alone, so all tastes, rhythms and starts of one seed
// meet the program started at the same moment. The viewer's generator also depends on the judged
// taste, rhythm and start.
LearningRun learning_run(TasteKind taste, Rhythm rhythm, Start start, std::uint32_t seed, std::size_t answers,
                         Stepping stepping, const Variation& variation) {
    const TasteKind judged = variation.judged_by.value_or(taste);
    Viewer viewer = reference_viewer(
        judged, rhythm, mix({seed, static_cast<std::uint64_t>(judged), static_cast<std::uint64_t>(rhythm),
                             static_cast<std::uint64_t>(start)}));
    auto screen = open_screen(run_start_ms(0, seed), stepping, Taste{taste});
    // The slider and the mode are set before the first frame is played, so they hold for the whole
    // run.
    if (variation.scene_seconds > 0.0f) set_scene_seconds(screen->app, variation.scene_seconds);
    if (start == Start::entertainment) choose_mode(screen->app, Mode::Entertainment);
    if (start == Start::identity_probe) choose_mode(screen->app, Mode::IdentityProbe);
    play_answers(*screen, viewer, answers);

    LearningRun run;
    run.taste = taste;
    run.rhythm = rhythm;
    run.start = start;
    run.seed = seed;
    run.variation = variation;
    run.seconds = static_cast<double>(screen->time->ns) / 1e9;
    // Both point into the screen's answers, which do not change during the loop.
    const Latent* before = nullptr;
    const Latent* last_liked = nullptr;
    for (const Answer& a : screen->answers) {
        run.liked.push_back(a.liked);
        run.inside.push_back(a.inside);
        run.change.push_back(before ? latent_distance(*before, a.latent) : 0.0f);
        // Compared before `last_liked` moves on, so a liked answer is held against the like before
        // it and not against itself. The equality is exact: a latent merely close to the opposite
        // does not count.
        run.opposite.push_back(last_liked && (a.latent == opposite_latent(*last_liked) ||
                                              a.latent == half_opposite_latent(*last_liked)));
        before = &a.latent;
        if (a.liked) last_liked = &a.latent;
    }
    return run;
}

// All tastes judge the same pictures, so differences between their rates do not come from
// different draws. `pictures` must be above zero because the sums are divided by it.
std::vector<BaseRate> base_rates(std::size_t pictures, std::uint64_t seed) {
    Rng rng = Rng::from_seed(seed);
    PixelField field;
    field.render_seed = render_seed_for(run_start_ms(0, 0));
    std::vector<BaseRate> rates;
    for (TasteKind t : kTastes) rates.push_back(BaseRate{t});
    for (std::size_t i = 0; i < pictures; ++i) {
        const Latent latent = uniform_latent(rng);
        render_pixel_field(field, latent, 0.0f);
        const FrameFeatures features = measure_features(field.pixels);
        const Picture picture{features, field.pixels, latent};
        for (BaseRate& r : rates) {
            r.inside += inside_taste(Taste{r.taste}, picture) ? 1.0 : 0.0;
            // Adds the probability itself rather than a drawn like or dislike, which keeps the
            // noise of such draws out of the mean.
            r.like += like_probability(Taste{r.taste}, picture);
        }
    }
    const double limit = std::chrono::duration<double>(default_frame_time_limit()).count();
    for (BaseRate& r : rates) {
        r.inside /= static_cast<double>(pictures);
        r.like /= static_cast<double>(pictures);
        for (std::size_t k = 0; k < kRhythms.size(); ++k) {
            // Treats reaction time as independent of the picture: a like rate of 0.4 and a 0.5
            // chance of being in time give 0.2.
            r.like_in_time[k] = r.like * chance_before(rhythm_median_seconds(kRhythms[k]), limit);
        }
    }
    return rates;
}

// Seeded by the index alone, so replicates of a household hold the same people. Members are drawn
// before strangers, so the number of strangers does not change the members.
Household make_household(std::uint32_t index, std::size_t members, std::size_t strangers) {
    std::mt19937_64 random(mix({1, index}));
    std::vector<TasteKind> tastes(kTastes.begin(), kTastes.end());
    while (tastes.size() < members) tastes.push_back(kTastes[draw_between(random, 0, kTastes.size() - 1)]);
    // Cuts the list when there are fewer members than tastes; the first tastes in kTastes then
    // remain. Shuffling comes afterwards, so the place in the enrolment order does not follow the
    // taste.
    tastes.resize(members);
    std::shuffle(tastes.begin(), tastes.end(), random);

    Household h;
    h.index = index;
    for (std::size_t m = 0; m < members; ++m) {
        h.members.push_back(draw_person("Viewer " + std::to_string(m + 1), tastes[m], random));
    }
    for (std::size_t s = 0; s < strangers; ++s) {
        const TasteKind taste = kTastes[draw_between(random, 0, kTastes.size() - 1)];
        h.strangers.push_back(draw_person("Stranger " + std::to_string(s + 1), taste, random));
    }
    return h;
}

// Goes round by round, so all members have enrolled once before anyone enrols again. Session
// lengths are seeded without the replicate, so replicates play sessions of the same lengths and
// differ in their start times. With zero sessions the result is a default Learned.
Learned enrol_household(Household& household, std::size_t sessions, Stepping stepping) {
    std::mt19937_64 random(mix({2, household.index}));
    std::optional<Learned> learned;
    std::uint64_t run = 0;
    for (std::size_t round = 0; round < sessions; ++round) {
        for (Person& person : household.members) {
            const std::size_t answers = draw_between(random, 80, 120);
            const SessionFolder folder;  // outlives the screen's App, which holds its store
            // `run` counts on across rounds: with ten members, the third member's second session
            // is run 12. The very first run gets no learned state.
            auto screen = open_screen(run_start_ms(1, run_index(household, run++)), stepping, person.viewer.taste,
                                      learned ? &*learned : nullptr);
            allow_enrolment(screen->app, folder);
            play_answers(*screen, person.viewer, answers);
            enroll_as(screen->app, person.name);
            learned = learned_state(screen->app);
        }
    }
    return learned ? *learned : Learned{};
}

TestSession test_session(const Household& household, const Learned& learned, std::size_t person, bool stranger,
                         std::size_t max_answers, Stepping stepping) {
    const Person& player = stranger ? household.strangers[person] : household.members[person];
    // A copy, so the household's viewer stays as enrolment left it and another test of the same
    // person begins from the same state.
    Viewer viewer = player.viewer;
    std::mt19937_64 books_random(mix({3, household.index, person, stranger ? 1u : 0u}));
    // Strangers are numbered after the members: with ten members, stranger 0 takes slot 10 and so
    // a start time of its own.
    const std::size_t slot = (stranger ? household.members.size() : 0) + person;
    auto screen = open_screen(run_start_ms(2, run_index(household, slot)), stepping, viewer.taste, &learned);
    const std::optional<std::size_t> self = stranger ? std::nullopt : std::optional<std::size_t>(person);
    const std::string* name = stranger ? nullptr : &player.name;

    // The smaller books are drawn once for the session; the whole book is the App's own.
    const SignatureBook& book = enrolled_viewers(screen->app);
    std::vector<std::pair<std::size_t, SignatureBook>> smaller;
    for (std::size_t size : kBookSizes) {
        // Strictly smaller sizes only; the whole book is added at each reading under its actual
        // size, so ten viewers give 1, 2, 5 and 10.
        if (size < book.users.size()) smaller.emplace_back(size, smaller_book(book, size, self, books_random));
    }

    TestSession result;
    result.household = household.index;
    result.replicate = household.replicate;
    result.person = person;
    result.stranger = stranger;
    result.taste = viewer.taste.kind;
    for (std::uint32_t target : kCheckpoints) {
        // Likes and answers run on from one checkpoint to the next. Once `max_answers` is used up,
        // the remaining checkpoints are still recorded, as not reached and without books.
        while (session_likes(screen->app) < target && screen->answers.size() < max_answers) {
            play_frame(*screen, viewer);
        }
        Reading reading;
        reading.likes = target;
        reading.reached = session_likes(screen->app) >= target;
        if (reading.reached) {
            for (const auto& [size, viewers] : smaller) {
                // A fresh state for each book, so nothing from one book's reading can enter the
                // next.
                ProbeState probe;
                probe_session(probe, session_figures(screen->app), viewers, probe_calibration(screen->app),
                              screen_now_ms(*screen));
                reading.books.push_back(read_probe(probe, size, name));
            }
            reading.books.push_back(read_probe(probe_result(screen->app), book.users.size(), name));
        }
        result.readings.push_back(std::move(reading));
    }
    result.answers = screen->answers.size();
    result.final_probe = probe_result(screen->app);
    return result;
}

}  // namespace kova::eval
