/*
 * Condenses runs and sessions into JSON figures, derives tolerance bands from such figures, and
 * compares later figures with the bands. Runs are grouped by configuration, and each group also
 * keeps the marks of its single runs; the bands are drawn from those marks, so they can be made
 * from a figures file without running anything again. Recognition sessions are tallied per
 * checkpoint and book size, for all households together and one by one. The JSON keys tie the
 * three steps together: a key renamed where it is written must also change where bands are made
 * and checked.
 */
#include "eval/report.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <tuple>

#include "eval/stats.hpp"

namespace kova::eval {

namespace {

// In answers: the length of the window in which likes are counted, the distance between sliding
// window ends, and the length of a run's tail.
constexpr std::size_t kBlock = 50, kStep = 10, kTail = 100;

Json quartile_json(const Quartiles& q) { return Json{{"q1", q.q1}, {"median", q.median}, {"q3", q.q3}}; }
Json quartile_json(const std::vector<double>& values) { return quartile_json(quartiles(values)); }

// For each position, the quartiles over runs of value(run, position).
template <class Value>
Json curve(const std::vector<const LearningRun*>& runs, const std::vector<std::size_t>& positions, Value value) {
    // Builds parallel arrays: entry i of each belongs to entry i of "at". `value` is called for
    // each run at each position, so no run may be shorter than the positions ask for.
    Json q1 = Json::array(), median = Json::array(), q3 = Json::array();
    for (std::size_t at : positions) {
        std::vector<double> values;
        for (const LearningRun* r : runs) values.push_back(value(*r, at));
        const Quartiles q = quartiles(values);
        q1.push_back(q.q1);
        median.push_back(q.median);
        q3.push_back(q.q3);
    }
    return Json{{"at", positions}, {"q1", q1}, {"median", median}, {"q3", q3}};
}

double tail_share(const std::vector<bool>& flags) {
    // A run of 400 answers is read from answer 300 on; one of 60 is read whole and divided by 60.
    // An empty run gives 0 instead of a division by zero.
    const std::size_t from = flags.size() > kTail ? flags.size() - kTail : 0;
    if (flags.size() == from) return 0.0;
    return static_cast<double>(likes_between(flags, from, flags.size())) / static_cast<double>(flags.size() - from);
}

Json marks_json(const RunMarks& m) {
    return Json{{"reach_70", m.reach_70},
                {"likes_first_50", m.likes_first_50},
                {"likes_first_100", m.likes_first_100},
                {"like_share_last100", m.like_share_last100},
                {"change_last100", m.change_last100},
                {"opposite_share", m.opposite_share}};
}

// The way back from marks_json. The values are given by position, so their order has to follow the
// fields of RunMarks.
RunMarks marks_from(const Json& j) {
    return RunMarks{j["reach_70"].get<double>(), j["likes_first_50"].get<double>(), j["likes_first_100"].get<double>(),
                    j["like_share_last100"].get<double>(), j["change_last100"].get<double>(),
                    j["opposite_share"].get<double>()};
}

// `runs` must not be empty and must share one configuration: the first run supplies the labels,
// the variation and the number of answers for all.
Json configuration(const std::vector<const LearningRun*>& runs) {
    const LearningRun& first = *runs.front();
    const std::size_t answers = first.liked.size();
    std::vector<std::size_t> block_ends, window_ends;
    // For 400 answers this gives 8 separate blocks, ending at 50, 100 and so on to 400, while the
    // sliding windows below give 36 ends from 50 to 400. A run shorter than 50 gives neither.
    for (std::size_t end = kBlock; end <= answers; end += kBlock) block_ends.push_back(end);
    for (std::size_t end = kBlock; end <= answers; end += kStep) window_ends.push_back(end);
    const auto likes_before = [](const LearningRun& r, std::size_t end) {
        // `end` starts at kBlock, so the unsigned subtraction cannot wrap.
        return static_cast<double>(likes_between(r.liked, end - kBlock, end));
    };

    std::vector<double> reached, like_tail, inside_tail, seconds_per_answer;
    std::size_t never = 0, stuck = 0;
    Json per_run = Json::array();
    for (const LearningRun* r : runs) {
        const RunMarks marks = run_marks(*r);
        reached.push_back(marks.reach_70);
        // A run that never gets there is marked with its length plus one, such as 401 after 400
        // answers, which is what this test recognises.
        if (marks.reach_70 > static_cast<double>(r->liked.size())) ++never;
        if (gets_stuck(r->liked, 150, 0.05)) ++stuck;
        like_tail.push_back(marks.like_share_last100);
        inside_tail.push_back(tail_share(r->inside));
        seconds_per_answer.push_back(r->liked.empty() ? 0.0 : r->seconds / static_cast<double>(r->liked.size()));
        Json run = marks_json(marks);
        // These single-run records are what bands_from later draws from; without them no viewer
        // band could be made from a figures file.
        run["seed"] = r->seed;
        per_run.push_back(std::move(run));
    }
    std::vector<double> first_50, first_100;
    for (const Json& run : per_run) {
        first_50.push_back(run["likes_first_50"].get<double>());
        first_100.push_back(run["likes_first_100"].get<double>());
    }
    Json out{{"taste", taste_name(first.taste)},
             {"rhythm", rhythm_name(first.rhythm)},
             {"start", start_name(first.start)}};
    // The variation's keys appear only when something was varied, so reference entries do not
    // carry them.
    if (first.variation.judged_by) out["judged_by"] = taste_name(*first.variation.judged_by);
    if (first.variation.scene_seconds > 0.0f) out["scene_seconds"] = first.variation.scene_seconds;
    out["runs"] = runs.size();
    out["answers"] = answers;
    out["likes_per_50"] = curve(runs, block_ends, likes_before);
    out["likes_in_last_50"] = curve(runs, window_ends, likes_before);
    // Reaching is a position, and length plus one stands for "never", so these values go through
    // the rank version rather than the quartiles used for counts and shares.
    out["reach_70"] = quartile_json(rank_quartiles(reached));
    out["never_reach_70"] = never;
    out["stuck"] = stuck;
    out["likes_first_50"] = quartile_json(first_50);
    out["likes_first_100"] = quartile_json(first_100);
    out["like_share_last100"] = quartile_json(like_tail);
    // Left out for the random liker, so readers have to ask whether the key exists before using
    // it.
    if (first.taste != TasteKind::random_liker) out["inside_last100"] = quartile_json(inside_tail);
    out["seconds_per_answer"] = quantile(seconds_per_answer, 0.5);
    out["per_run"] = std::move(per_run);
    return out;
}

Json viewer_json(const ViewerFigures& f) {
    return Json{{"reach_70", f.reach_70},
                {"likes_first_50", f.likes_first_50},
                {"likes_first_100", f.likes_first_100},
                {"like_share_last100", f.like_share_last100},
                {"change_last100", f.change_last100},
                {"opposite_share", f.opposite_share}};
}

// values_of and the minimum allowances in bands_from are matched to these names by position, and
// viewer_json writes the same names as keys. A new figure has to be added in all four places.
constexpr const char* kViewerFigures[] = {"reach_70",           "likes_first_50", "likes_first_100",
                                          "like_share_last100", "change_last100", "opposite_share"};
constexpr std::size_t kViewerCount = std::size(kViewerFigures);

std::array<double, kViewerCount> values_of(const ViewerFigures& f) {
    return {f.reach_70, f.likes_first_50, f.likes_first_100, f.like_share_last100, f.change_last100, f.opposite_share};
}

double share(std::size_t part, std::size_t whole) {
    // An empty whole gives 0, so a share of 0 can also mean that nothing was read; the counts
    // written beside it tell the two apart.
    return whole == 0 ? 0.0 : static_cast<double>(part) / static_cast<double>(whole);
}

// The readings of one checkpoint (or several) and book size, members and strangers apart.
struct Tally {
    // The plain counts take in all sessions offered, the "read" counts only those that reached the
    // checkpoint. Shares are taken over the latter.
    std::size_t members = 0, members_read = 0, top_self = 0, shown_self = 0;
    std::size_t strangers = 0, strangers_read = 0, strangers_unknown = 0;
    std::vector<double> member_scores, stranger_scores, member_unknown, stranger_unknown, leads, ranks;

    void add(const TestSession& s, const BookReading* b) {
        (s.stranger ? strangers : members) += 1;
        // No reading means the session ended before the checkpoint. It stays in the total but adds
        // no score.
        if (!b) return;
        if (s.stranger) {
            ++strangers_read;
            strangers_unknown += b->unknown_on_top ? 1 : 0;
            stranger_scores.push_back(b->top_share);
            stranger_unknown.push_back(b->unknown);
        } else {
            ++members_read;
            top_self += b->top_is_self ? 1 : 0;
            // Stricter than `top_self`: a player leading the names with 45 % while "unknown" has
            // 50 % counts as top but not as shown.
            shown_self += (b->top_is_self && !b->unknown_on_top) ? 1 : 0;
            member_scores.push_back(b->top_share);
            member_unknown.push_back(b->unknown);
            // The lead is kept only when the right name is on top, so its median describes correct
            // recognitions and says nothing of how far wrong names led.
            if (b->top_is_self) leads.push_back(b->top_share - b->second_share);
            ranks.push_back(static_cast<double>(b->self_rank));
        }
    }

    // Of ten member sessions with eight read and six right, "top1" is 6 / 8 = 0.75, not 0.6.
    Json json(std::size_t size) const {
        return Json{{"book_size", size},
                    {"members", members},
                    {"members_read", members_read},
                    {"top1", share(top_self, members_read)},
                    {"shown_as_self", share(shown_self, members_read)},
                    {"strangers", strangers},
                    {"strangers_read", strangers_read},
                    {"strangers_unknown", share(strangers_unknown, strangers_read)}};
    }
};

// The result points into the reading and lives as long as it does. A checkpoint that was not
// reached has no books and gives null.
const BookReading* book_of(const Reading& r, std::size_t size) {
    for (const BookReading& b : r.books) {
        if (b.book_size == size) return &b;
    }
    return nullptr;
}

// The largest size read anywhere is taken as the whole book. If no checkpoint was reached it is 0,
// and books_json then leaves out all sizes.
std::size_t largest_book(const std::vector<TestSession>& sessions) {
    std::size_t largest = 0;
    for (const TestSession& s : sessions) {
        for (const Reading& r : s.readings) {
            for (const BookReading& b : r.books) largest = std::max(largest, b.book_size);
        }
    }
    return largest;
}

Json roc_json(const std::vector<double>& genuine, const std::vector<double>& impostor) {
    Json far = Json::array(), tar = Json::array(), threshold = Json::array();
    for (const RocPoint& p : roc_curve(genuine, impostor)) {
        far.push_back(p.false_accept);
        tar.push_back(p.true_accept);
        // JSON has no infinity, so a threshold that is not finite is written as 100, the upper end
        // of a share in percent.
        threshold.push_back(std::isfinite(p.threshold) ? p.threshold : 100.0);
    }
    return Json{{"threshold", threshold}, {"false_accept", far}, {"true_accept", tar}};
}

// The books of the sessions `in` at the checkpoints `checkpoints` together.
Json books_json(const std::vector<const TestSession*>& in, const std::vector<std::size_t>& checkpoints,
                std::size_t whole, bool detailed) {
    Json books = Json::array();
    for (std::size_t size : kBookSizes) {
        if (size > whole) continue;
        Tally t;
        for (std::size_t c : checkpoints) {
            // With several checkpoints a session is added once for each: ten members over three
            // checkpoints count as 30.
            for (const TestSession* s : in) t.add(*s, book_of(s->readings[c], size));
        }
        Json book = t.json(size);
        // These keys need `whole` to be one of kBookSizes. With a whole book of 7, the sizes 1, 2
        // and 5 are written and none of them carries these figures.
        if (size == whole) {
            book["unknown_members_median"] = quantile(t.member_unknown, 0.5);
            book["unknown_strangers_median"] = quantile(t.stranger_unknown, 0.5);
            book["lead_median"] = quantile(t.leads, 0.5);
            book["rank_mean"] = mean(t.ranks);
            // The score lists and the curve are long, so they are written only where the caller
            // asks for detail; the entries of single households go without.
            if (detailed) {
                book["eer"] = equal_error_rate(t.member_scores, t.stranger_scores);
                book["roc"] = roc_json(t.member_scores, t.stranger_scores);
                book["member_scores"] = t.member_scores;
                book["stranger_scores"] = t.stranger_scores;
            }
        }
        books.push_back(std::move(book));
    }
    return books;
}

// Holds indices into kCheckpoints and `readings`, not numbers of likes.
std::vector<std::size_t> every_checkpoint() {
    std::vector<std::size_t> all;
    for (std::size_t c = 0; c < kCheckpoints.size(); ++c) all.push_back(c);
    return all;
}

// The checkpoints of one set of sessions, then all three together.
Json checkpoints_json(const std::vector<const TestSession*>& in, std::size_t whole, bool detailed) {
    Json checkpoints = Json::array();
    for (std::size_t c = 0; c < kCheckpoints.size(); ++c) {
        // The braces make a list with the one index c, not a list of c elements.
        Json checkpoint{{"likes", kCheckpoints[c]}, {"books", books_json(in, {c}, whole, detailed)}};
        if (detailed) {
            Json by_taste = Json::array();
            for (TasteKind taste : kTastes) {
                Tally t;
                for (const TestSession* s : in) {
                    // Strangers are left out because they have no name of their own to be right
                    // about. The whole book is used throughout.
                    if (!s->stranger && s->taste == taste) t.add(*s, book_of(s->readings[c], whole));
                }
                by_taste.push_back(Json{{"taste", taste_name(taste)},
                                        {"members_read", t.members_read},
                                        {"top1", share(t.top_self, t.members_read)}});
            }
            checkpoint["by_taste"] = std::move(by_taste);
        }
        checkpoints.push_back(std::move(checkpoint));
    }
    return checkpoints;
}

// A value's band and the check of it.
Json band(double low, double high) { return Json::array({low, high}); }

// Both ends belong to the band. A NaN fails both comparisons and is therefore reported as a
// problem.
void check(std::vector<std::string>& problems, const std::string& where, const std::string& figure, double value,
           const Json& range) {
    const double low = range[0].get<double>(), high = range[1].get<double>();
    if (value >= low && value <= high) return;
    std::ostringstream text;
    text << where << ": " << figure << " " << value << " outside [" << low << ", " << high << "]";
    problems.push_back(text.str());
}

// Which recognition figures are banded: the right name above "unknown", strangers shown
// as unknown, the right name's lead over the next name and its mean place in the list for
// the whole book, top-1 for every book of more than one viewer; at each checkpoint
// (likes) and over all three (likes 0). Shares move by an amount; the lead and the place,
// which have no upper end, by a factor.
struct RecognitionFigure {
    const char* name;
    bool whole_book_only;
    // True scales the ends of the band by a factor; false moves them by a margin and keeps them
    // within 0 to 1.
    bool by_factor;
};
constexpr RecognitionFigure kRecognitionFigures[] = {{"shown_as_self", true, false},
                                                     {"strangers_unknown", true, false},
                                                     {"lead_median", true, true},
                                                     {"rank_mean", true, true},
                                                     {"top1", false, false}};

// Works on the overall recognition figures as well as on a single household's entry, since both
// hold "checkpoints" and "all_checkpoints" in the same form. The result points into the given
// JSON, and null means that the moment or the size is not there.
const Json* recognition_book(const Json& recognition, int likes, std::size_t size) {
    const Json* books = nullptr;
    if (likes == 0) {
        books = &recognition["all_checkpoints"];
    } else {
        for (const Json& c : recognition["checkpoints"]) {
            if (c["likes"].get<int>() == likes) books = &c["books"];
        }
    }
    if (!books) return nullptr;
    for (const Json& b : *books) {
        if (b["book_size"].get<std::size_t>() == size) return &b;
    }
    return nullptr;
}

std::string recognition_place(int likes, std::size_t size) {
    std::ostringstream text;
    text << "recognition " << (likes == 0 ? std::string("at every checkpoint") : "after " + std::to_string(likes) + " likes")
         << ", book of " << size;
    return text.str();
}

// A small deterministic generator for the draws of the bands (the same on every platform).
std::size_t draw_below(std::mt19937_64& random, std::size_t n) { return static_cast<std::size_t>(random() % n); }

}  // namespace

// A run that never reaches the mark gets its length plus one, which sorts behind any run that did.
RunMarks run_marks(const LearningRun& run) {
    const auto reach = first_reaching(run.liked, 10, 0.7);
    // The first answer's change is a 0 with nothing before it. In runs of more than 100 answers
    // the tail leaves it out; in shorter ones it enters the mean.
    const std::size_t from = run.change.size() > kTail ? run.change.size() - kTail : 0;
    std::vector<double> change(run.change.begin() + static_cast<std::ptrdiff_t>(from), run.change.end());
    // Counted over all answers, including those before the first like, which can never be
    // opposites.
    const double opposites = static_cast<double>(std::count(run.opposite.begin(), run.opposite.end(), true));
    return RunMarks{reach ? static_cast<double>(*reach) : static_cast<double>(run.liked.size() + 1),
                    static_cast<double>(likes_between(run.liked, 0, 50)),
                    static_cast<double>(likes_between(run.liked, 0, 100)),
                    tail_share(run.liked),
                    mean(change),
                    run.opposite.empty() ? 0.0 : opposites / static_cast<double>(run.opposite.size())};
}

ViewerFigures viewer_figures_of(const std::vector<RunMarks>& marks) {
    std::vector<double> reach, first_50, first_100, last_100, change, opposite;
    for (const RunMarks& m : marks) {
        reach.push_back(m.reach_70);
        first_50.push_back(m.likes_first_50);
        first_100.push_back(m.likes_first_100);
        last_100.push_back(m.like_share_last100);
        change.push_back(m.change_last100);
        opposite.push_back(m.opposite_share);
    }
    // Reaching is summed up by its median rank, as the value for "never" is a place in an order
    // and would distort a mean. The other marks are averaged.
    return ViewerFigures{rank_quantile(reach, 0.5), mean(first_50),   mean(first_100),
                         mean(last_100),            mean(change),     mean(opposite)};
}

Json learning_figures(const std::vector<LearningRun>& runs) {
    // The variation is not part of the key, so varied runs must come in a separate call or they
    // would be pooled with the reference runs. The map orders its keys, which makes the order of
    // the output independent of the order of the runs.
    std::map<std::tuple<TasteKind, Rhythm, Start>, std::vector<const LearningRun*>> groups;
    for (const LearningRun& r : runs) groups[{r.taste, r.rhythm, r.start}].push_back(&r);
    Json out = Json::array();
    for (const auto& [key, group] : groups) out.push_back(configuration(group));
    return out;
}

Json viewer_figures(const std::vector<LearningRun>& runs) {
    // The rhythm is left out of the key, so a taste and start pool the runs of all their rhythms.
    std::map<std::tuple<TasteKind, Start>, std::vector<RunMarks>> groups;
    std::map<std::tuple<TasteKind, Start>, std::size_t> answers;
    for (const LearningRun& r : runs) {
        groups[{r.taste, r.start}].push_back(run_marks(r));
        // The latest run's length stands for the whole group, so the runs of a group should be
        // equally long.
        answers[{r.taste, r.start}] = r.liked.size();
    }
    Json out = Json::array();
    for (const auto& [key, marks] : groups) {
        Json entry{{"taste", taste_name(std::get<0>(key))},
                   {"start", start_name(std::get<1>(key))},
                   {"runs", marks.size()},
                   {"answers", answers[key]}};
        entry.update(viewer_json(viewer_figures_of(marks)));
        out.push_back(std::move(entry));
    }
    return out;
}

Json base_rate_figures(const std::vector<BaseRate>& rates) {
    Json out = Json::array();
    for (const BaseRate& r : rates) {
        Json in_time = Json::object();
        for (std::size_t k = 0; k < kRhythms.size(); ++k) in_time[std::string(rhythm_name(kRhythms[k]))] = r.like_in_time[k];
        out.push_back(
            Json{{"taste", taste_name(r.taste)}, {"inside", r.inside}, {"like", r.like}, {"like_in_time", in_time}});
    }
    return out;
}

Json recognition_figures(const std::vector<TestSession>& sessions) {
    // Found over all sessions and then used for each household too, so "whole book" means the same
    // size throughout the figures.
    const std::size_t whole = largest_book(sessions);
    std::vector<const TestSession*> all;
    std::map<std::uint32_t, std::vector<const TestSession*>> by_household;
    for (const TestSession& s : sessions) {
        all.push_back(&s);
        // Ordered by index, so the first entry written is the household with the lowest index.
        // bands_from relies on this when it takes entry 0 as the quick run's household.
        by_household[s.household].push_back(&s);
    }
    Json households = Json::array();
    for (const auto& [index, in] : by_household) {
        households.push_back(Json{{"household", index},
                                  {"checkpoints", checkpoints_json(in, whole, false)},
                                  {"all_checkpoints", books_json(in, every_checkpoint(), whole, false)}});
    }
    return Json{{"sessions", sessions.size()},
                {"whole_book", whole},
                {"checkpoints", checkpoints_json(all, whole, true)},
                {"all_checkpoints", books_json(all, every_checkpoint(), whole, false)},
                {"households", households}};
}

// The three parts get their bands in different ways: learning from the quartiles plus a margin,
// viewer figures from repeated draws of runs, and recognition from the spread between households
// or replicates.
Json bands_from(const Json& figures, const BandSettings& settings) {
    Json learning = Json::array();
    for (const Json& c : figures["learning"]) {
        Json entry{{"taste", c["taste"]}, {"rhythm", c["rhythm"]}, {"start", c["start"]}};
        for (const char* figure : {"like_share_last100", "inside_last100"}) {
            if (!c.contains(figure)) continue;
            // The band surrounds the quartiles, while the check later compares the median. With a
            // margin of 0.05, quartiles of 0.60 and 0.72 give 0.55 to 0.77.
            const double low = c[figure]["q1"].get<double>() - settings.learning_margin;
            const double high = c[figure]["q3"].get<double>() + settings.learning_margin;
            entry[figure] = band(std::max(0.0, low), std::min(1.0, high));
        }
        learning.push_back(std::move(entry));
    }

    // The runs of each taste and start, rhythm by rhythm.
    std::map<std::pair<std::string, std::string>, std::vector<std::vector<RunMarks>>> groups;
    for (const Json& c : figures["learning"]) {
        std::vector<RunMarks> marks;
        for (const Json& run : c["per_run"]) marks.push_back(marks_from(run));
        // The rhythms stay in separate lists so that each draw below takes the same number of runs
        // from a rhythm, as a run with fewer seeds would.
        groups[{c["taste"].get<std::string>(), c["start"].get<std::string>()}].push_back(std::move(marks));
    }
    // How much more than the drawn range a band allows, at least: two answers, half a
    // like, one percent, a hundredth of a latent distance, half a percent.
    constexpr double kAtLeast[kViewerCount] = {2.0, 0.5, 0.5, 0.01, 0.01, 0.005};
    Json viewer = Json::array();
    // A fixed seed, so the same figures lead to the same bands.
    std::mt19937_64 random(20231114);
    for (const auto& [key, rhythms] : groups) {
        std::array<double, kViewerCount> low, high;
        low.fill(std::numeric_limits<double>::infinity());
        high.fill(-std::numeric_limits<double>::infinity());
        for (std::uint32_t r = 0; r < settings.resamples; ++r) {
            std::vector<RunMarks> drawn;
            for (const std::vector<RunMarks>& runs : rhythms) {
                // A fresh copy for each draw, because the swaps below reorder it.
                std::vector<RunMarks> pool = runs;
                // When a rhythm has no more runs than are to be drawn, all of them are taken each
                // time. The draws then hardly differ, and the minimum allowance makes up nearly
                // the whole width.
                const std::size_t take = std::min<std::size_t>(settings.sample_seeds, pool.size());
                for (std::size_t i = 0; i < take; ++i) {
                    // A shuffle stopped after `take` steps: step i picks among the entries from i
                    // on, so no run is drawn twice. With 20 runs, the first step chooses from 20
                    // and the second from the remaining 19.
                    std::swap(pool[i], pool[i + draw_below(random, pool.size() - i)]);
                    drawn.push_back(pool[i]);
                }
            }
            const auto values = values_of(viewer_figures_of(drawn));
            for (std::size_t k = 0; k < kViewerCount; ++k) {
                low[k] = std::min(low[k], values[k]);
                high[k] = std::max(high[k], values[k]);
            }
        }
        Json entry{{"taste", key.first}, {"start", key.second}};
        for (std::size_t k = 0; k < kViewerCount; ++k) {
            // If the mean likes in the first 50 ranged from 20 to 24, the widening is 0.25 * 4 +
            // 0.5 = 1.5 and the band 18.5 to 25.5. The upper end has no limit because some of
            // these figures are counts or positions, not shares.
            const double widen = 0.25 * (high[k] - low[k]) + kAtLeast[k];
            entry[kViewerFigures[k]] = band(std::max(0.0, low[k] - widen), high[k] + widen);
        }
        viewer.push_back(std::move(entry));
    }

    // The runs whose spread the bands hold: the quick run's household and its replicates
    // when the run has them (the program's randomness alone), else every household.
    Json recognition = Json::array();
    const Json& rec = figures["recognition"];
    const std::size_t whole = rec["whole_book"].get<std::size_t>();
    std::vector<const Json*> spread;
    if (rec.contains("replicates") && !rec["replicates"].empty()) {
        spread.push_back(&rec["households"][0]);
        for (const Json& r : rec["replicates"]) spread.push_back(&r);
    } else {
        for (const Json& h : rec["households"]) spread.push_back(&h);
    }
    // 0 stands for all checkpoints together, the meaning recognition_book gives it.
    std::vector<int> moments{0};
    for (std::uint32_t likes : kCheckpoints) moments.push_back(static_cast<int>(likes));
    for (int likes : moments) {
        for (std::size_t size : kBookSizes) {
            if (size > whole) continue;
            for (const RecognitionFigure& figure : kRecognitionFigures) {
                // Figures of the whole book skip the smaller sizes. Top-1 skips a book of one
                // viewer: for a member that single name is the player's own, so it could not be
                // wrong.
                if (figure.whole_book_only ? size != whole : size == 1) continue;
                double low = std::numeric_limits<double>::infinity(), high = -low;
                for (const Json* run : spread) {
                    const Json* book = recognition_book(*run, likes, size);
                    if (!book || !book->contains(figure.name)) continue;
                    low = std::min(low, (*book)[figure.name].get<double>());
                    high = std::max(high, (*book)[figure.name].get<double>());
                }
                // If no run had the figure, the ends are still infinite and the wrong way round;
                // without this test a meaningless band would be stored.
                if (!(low <= high)) continue;
                const double widen = 0.25 * (high - low);
                // By factor: a range of 8 to 12 is widened by 1, and a factor of 2 makes it 3.5 to
                // 26. By margin: 0.80 to 0.90 is widened by 0.025, and a margin of 0.05 makes it
                // 0.725 to 0.975.
                const Json range = figure.by_factor
                                       ? band((low - widen) / settings.recognition_factor,
                                              (high + widen) * settings.recognition_factor)
                                       : band(std::max(0.0, low - widen - settings.recognition_margin),
                                              std::min(1.0, high + widen + settings.recognition_margin));
                recognition.push_back(
                    Json{{"likes", likes}, {"book_size", size}, {"figure", figure.name}, {"band", range}});
            }
        }
    }
    return Json{{"learning", learning}, {"viewer", viewer}, {"recognition", recognition}};
}

// Compares only what both sides contain, so a smaller run can be checked against the bands of a
// larger one. A configuration without a matching band, or a band without a matching figure, is
// passed over silently.
std::vector<std::string> outside_bands(const Json& figures, const Json& bands) {
    std::vector<std::string> problems;
    for (const Json& c : figures["learning"]) {
        for (const Json& entry : bands["learning"]) {
            if (entry["taste"] != c["taste"] || entry["rhythm"] != c["rhythm"] || entry["start"] != c["start"]) continue;
            const std::string where = c["taste"].get<std::string>() + ", " + c["rhythm"].get<std::string>() + ", " +
                                      c["start"].get<std::string>();
            for (const char* figure : {"like_share_last100", "inside_last100"}) {
                if (!entry.contains(figure) || !c.contains(figure)) continue;
                // The median is the value checked; the quartiles serve only to make the band.
                check(problems, where, figure, c[figure]["median"].get<double>(), entry[figure]);
            }
        }
    }
    if (figures.contains("viewer") && bands.contains("viewer")) {
        for (const Json& v : figures["viewer"]) {
            for (const Json& entry : bands["viewer"]) {
                if (entry["taste"] != v["taste"] || entry["start"] != v["start"]) continue;
                const std::string where = v["taste"].get<std::string>() + ", " + v["start"].get<std::string>();
                for (const char* figure : kViewerFigures) check(problems, where, figure, v[figure].get<double>(), entry[figure]);
            }
        }
    }
    for (const Json& entry : bands["recognition"]) {
        const int likes = entry["likes"].get<int>();
        const std::size_t size = entry["book_size"].get<std::size_t>();
        // Looks in the figures pooled over all sessions, although the band may come from single
        // households or replicates.
        const Json* book = recognition_book(figures["recognition"], likes, size);
        if (!book) continue;
        const std::string figure = entry["figure"].get<std::string>();
        check(problems, recognition_place(likes, size), figure, (*book)[figure].get<double>(), entry["band"]);
    }
    return problems;
}

}  // namespace kova::eval
