// The experiments: learning runs of reference viewers, the base rates of the tastes,
// and households of viewers enrolled and then recognised (or not).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "eval/screen.hpp"
#include "eval/viewer.hpp"

namespace kova::eval {

// How a learning run begins: the normal start (the 48 cold-pool frames, then the
// model), or Entertainment or Identity Probe chosen while the first frame shows.
enum class Start : std::uint8_t { cold_pool, entertainment, identity_probe };
inline constexpr std::array<Start, 3> kStarts{Start::cold_pool, Start::entertainment, Start::identity_probe};
std::string_view start_name(Start start);

// What a learning run changes from the reference: the viewer judges by another taste
// than the one whose pictures are counted as inside (a viewer who also likes the parts
// of a combination), or the "scene seconds" slider is moved (0 keeps the program's).
struct Variation {
    std::optional<TasteKind> judged_by;
    float scene_seconds = 0.0f;
};

struct LearningRun {
    TasteKind taste{};
    Rhythm rhythm{};
    Start start{};
    std::uint32_t seed = 0;
    Variation variation;
    std::vector<bool> liked;   // one entry per answer
    std::vector<bool> inside;  // whether the answered frame's first picture lay inside the taste
    std::vector<float> change;  // how far the answered frame's latent lies from the one before (0 for the first)
    std::vector<bool> opposite;  // the answered frame showed the opposite or half-opposite of the latest like
    double seconds = 0;        // simulated time the answers took
};

// A fresh App (started at a time set by `seed`) watched by a reference viewer for
// `answers` answers. With a variation the viewer judges by `judged_by` while `taste`
// still decides which pictures count as inside.
LearningRun learning_run(TasteKind taste, Rhythm rhythm, Start start, std::uint32_t seed, std::size_t answers,
                         Stepping stepping = Stepping::answers_only, const Variation& variation = {});

// Among `pictures` uniformly drawn latents rendered at 0 s: the share inside each taste
// and the mean chance of a like; with each rhythm, the chance that a like also comes
// before the time limit (a reaction at or after it is a timeout).
struct BaseRate {
    TasteKind taste{};
    double inside = 0;
    double like = 0;
    std::array<double, kRhythms.size()> like_in_time{};  // by rhythm, in kRhythms order
};
std::vector<BaseRate> base_rates(std::size_t pictures, std::uint64_t seed);

// A member of a household or a stranger: a viewer of its own rhythm, skip propensity
// and threshold shift.
struct Person {
    std::string name;
    Viewer viewer;
};

struct Household {
    std::uint32_t index = 0;
    // Another run of the same people, with the program started at other times: 0 for
    // the first. Only the program's own randomness differs between replicates.
    std::uint32_t replicate = 0;
    std::vector<Person> members;    // enrolled; every taste at least once
    std::vector<Person> strangers;  // never enrolled
};
inline constexpr std::size_t kMembers = 10, kStrangers = 5;
Household make_household(std::uint32_t index, std::size_t members = kMembers, std::size_t strangers = kStrangers);

// Every member plays `sessions` sessions of 80 to 120 answers, one program run each,
// and enrols each under their name; the model and the book carry from run to run as
// they do with storage. Returns them after the last enrolment (members' viewers have
// moved on).
Learned enrol_household(Household& household, std::size_t sessions, Stepping stepping = Stepping::answers_only);

inline constexpr std::array<std::size_t, 4> kBookSizes{1, 2, 5, 10};
inline constexpr std::array<std::uint32_t, 3> kCheckpoints{10, 20, 40};

// The probe's result for one book at one moment of a test session.
struct BookReading {
    std::size_t book_size = 0;
    bool top_is_self = false;     // the highest viewer share is the player's own
    bool unknown_on_top = false;  // "unknown" outweighs every viewer
    float top_share = 0;          // the highest viewer share, in %
    float second_share = 0;       // the next highest viewer share, in % (0 with one viewer)
    std::size_t self_rank = 0;    // the player's place in the list, 1 for the top (0 for a stranger)
    float unknown = 0;            // the unknown share, in %
};

struct Reading {
    std::uint32_t likes = 0;
    bool reached = false;
    std::vector<BookReading> books;  // kBookSizes, in order (sizes above the household's are left out)
};

struct TestSession {
    std::uint32_t household = 0;
    std::uint32_t replicate = 0;
    std::size_t person = 0;
    bool stranger = false;
    TasteKind taste{};
    std::size_t answers = 0;
    std::vector<Reading> readings;  // kCheckpoints, in order
    ProbeState final_probe;         // the App's own probe at the end, for the driver check
};

// One test session of a member (or stranger) in a fresh run after enrolment, until the
// last checkpoint's like or `max_answers`: the probe is read right after the update that
// took the 10th, 20th and 40th like, against the whole book (the App's own probe) and
// against smaller books drawn from it that hold the player when a member.
TestSession test_session(const Household& household, const Learned& learned, std::size_t person, bool stranger,
                         std::size_t max_answers, Stepping stepping = Stepping::answers_only);

// Unix ms at which run `index` of a kind starts: distinct starts give the App distinct
// generators and cold pools.
std::int64_t run_start_ms(std::uint32_t kind, std::uint64_t index);

}  // namespace kova::eval
