#include "eval/report.hpp"

#include <map>
#include <sstream>
#include <tuple>

#include "eval/stats.hpp"

namespace kova::eval {

namespace {

constexpr std::size_t kBlock = 50, kStep = 10, kTail = 100;

Json quartile_json(const std::vector<double>& values) {
    const Quartiles q = quartiles(values);
    return Json{{"q1", q.q1}, {"median", q.median}, {"q3", q.q3}};
}

// For each position, the quartiles over runs of value(run, position).
template <class Value>
Json curve(const std::vector<const LearningRun*>& runs, const std::vector<std::size_t>& positions, Value value) {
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
    const std::size_t from = flags.size() > kTail ? flags.size() - kTail : 0;
    return static_cast<double>(likes_between(flags, from, flags.size())) / static_cast<double>(flags.size() - from);
}

Json configuration(const std::vector<const LearningRun*>& runs) {
    const LearningRun& first = *runs.front();
    const std::size_t answers = first.liked.size();
    std::vector<std::size_t> block_ends, window_ends;
    for (std::size_t end = kBlock; end <= answers; end += kBlock) block_ends.push_back(end);
    for (std::size_t end = kBlock; end <= answers; end += kStep) window_ends.push_back(end);
    const auto likes_before = [](const LearningRun& r, std::size_t end) {
        return static_cast<double>(likes_between(r.liked, end - kBlock, end));
    };

    std::vector<double> reached, like_tail, inside_tail;
    std::size_t never = 0, stuck = 0;
    for (const LearningRun* r : runs) {
        if (auto at = first_reaching(r->liked, 10, 0.7)) {
            reached.push_back(static_cast<double>(*at));
        } else {
            ++never;
        }
        if (gets_stuck(r->liked, 150, 0.05)) ++stuck;
        like_tail.push_back(tail_share(r->liked));
        inside_tail.push_back(tail_share(r->inside));
    }
    Json out{{"taste", taste_name(first.taste)},
             {"rhythm", rhythm_name(first.rhythm)},
             {"start", start_name(first.start)},
             {"runs", runs.size()},
             {"answers", answers},
             {"likes_per_50", curve(runs, block_ends, likes_before)},
             {"likes_in_last_50", curve(runs, window_ends, likes_before)},
             {"reach_70", reached.empty() ? Json() : quartile_json(reached)},
             {"never_reach_70", never},
             {"stuck", stuck},
             {"like_share_last100", quartile_json(like_tail)}};
    if (first.taste != TasteKind::random_liker) out["inside_last100"] = quartile_json(inside_tail);
    return out;
}

double share(std::size_t part, std::size_t whole) {
    return whole == 0 ? 0.0 : static_cast<double>(part) / static_cast<double>(whole);
}

// The readings of one checkpoint and book size, members and strangers apart.
struct Tally {
    std::size_t members = 0, members_read = 0, top_self = 0, shown_self = 0;
    std::size_t strangers = 0, strangers_read = 0, strangers_unknown = 0;
    std::vector<double> member_scores, stranger_scores;

    void add(const TestSession& s, const BookReading* b) {
        (s.stranger ? strangers : members) += 1;
        if (!b) return;
        if (s.stranger) {
            ++strangers_read;
            strangers_unknown += b->unknown_on_top ? 1 : 0;
            stranger_scores.push_back(b->top_share);
        } else {
            ++members_read;
            top_self += b->top_is_self ? 1 : 0;
            shown_self += (b->top_is_self && !b->unknown_on_top) ? 1 : 0;
            member_scores.push_back(b->top_share);
        }
    }
};

const BookReading* book_of(const Reading& r, std::size_t size) {
    for (const BookReading& b : r.books) {
        if (b.book_size == size) return &b;
    }
    return nullptr;
}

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
        threshold.push_back(std::isfinite(p.threshold) ? p.threshold : 100.0);
    }
    return Json{{"threshold", threshold}, {"false_accept", far}, {"true_accept", tar}};
}

}  // namespace

Json learning_figures(const std::vector<LearningRun>& runs) {
    std::map<std::tuple<TasteKind, Rhythm, Start>, std::vector<const LearningRun*>> groups;
    for (const LearningRun& r : runs) groups[{r.taste, r.rhythm, r.start}].push_back(&r);
    Json out = Json::array();
    for (const auto& [key, group] : groups) out.push_back(configuration(group));
    return out;
}

Json base_rate_figures(const std::vector<BaseRate>& rates) {
    Json out = Json::array();
    for (const BaseRate& r : rates) {
        out.push_back(Json{{"taste", taste_name(r.taste)}, {"inside", r.inside}, {"like", r.like}});
    }
    return out;
}

Json recognition_figures(const std::vector<TestSession>& sessions) {
    const std::size_t whole = largest_book(sessions);
    Json checkpoints = Json::array();
    for (std::size_t c = 0; c < kCheckpoints.size(); ++c) {
        Json books = Json::array();
        for (std::size_t size : kBookSizes) {
            if (size > whole) continue;
            Tally t;
            for (const TestSession& s : sessions) t.add(s, book_of(s.readings[c], size));
            Json book{{"book_size", size},
                      {"members", t.members},
                      {"members_read", t.members_read},
                      {"top1", share(t.top_self, t.members_read)},
                      {"shown_as_self", share(t.shown_self, t.members_read)},
                      {"strangers", t.strangers},
                      {"strangers_read", t.strangers_read},
                      {"strangers_unknown", share(t.strangers_unknown, t.strangers_read)}};
            if (size == whole) {
                book["eer"] = equal_error_rate(t.member_scores, t.stranger_scores);
                book["roc"] = roc_json(t.member_scores, t.stranger_scores);
                book["member_scores"] = t.member_scores;
                book["stranger_scores"] = t.stranger_scores;
            }
            books.push_back(std::move(book));
        }
        Json by_taste = Json::array();
        for (TasteKind taste : kTastes) {
            Tally t;
            for (const TestSession& s : sessions) {
                if (!s.stranger && s.taste == taste) t.add(s, book_of(s.readings[c], whole));
            }
            by_taste.push_back(Json{{"taste", taste_name(taste)},
                                    {"members_read", t.members_read},
                                    {"top1", share(t.top_self, t.members_read)}});
        }
        checkpoints.push_back(Json{{"likes", kCheckpoints[c]}, {"books", books}, {"by_taste", by_taste}});
    }
    return Json{{"sessions", sessions.size()}, {"whole_book", whole}, {"checkpoints", checkpoints}};
}

Json bands_from(const Json& figures, double margin, double recognition_margin) {
    Json learning = Json::array();
    for (const Json& c : figures["learning"]) {
        Json band{{"taste", c["taste"]}, {"rhythm", c["rhythm"]}, {"start", c["start"]}};
        for (const char* figure : {"like_share_last100", "inside_last100"}) {
            if (!c.contains(figure)) continue;
            const double low = c[figure]["q1"].get<double>() - margin;
            const double high = c[figure]["q3"].get<double>() + margin;
            band[figure] = Json::array({std::max(0.0, low), std::min(1.0, high)});
        }
        learning.push_back(std::move(band));
    }
    Json recognition = Json::array();
    for (const Json& c : figures["recognition"]["checkpoints"]) {
        const Json& whole = c["books"].back();
        recognition.push_back(Json{{"likes", c["likes"]},
                                   {"top1_at_least", std::max(0.0, whole["top1"].get<double>() - recognition_margin)}});
    }
    return Json{{"learning", learning}, {"recognition", recognition}};
}

std::vector<std::string> outside_bands(const Json& figures, const Json& bands) {
    std::vector<std::string> problems;
    for (const Json& c : figures["learning"]) {
        for (const Json& band : bands["learning"]) {
            if (band["taste"] != c["taste"] || band["rhythm"] != c["rhythm"] || band["start"] != c["start"]) continue;
            for (const char* figure : {"like_share_last100", "inside_last100"}) {
                if (!band.contains(figure) || !c.contains(figure)) continue;
                const double value = c[figure]["median"].get<double>();
                const double low = band[figure][0].get<double>(), high = band[figure][1].get<double>();
                if (value < low || value > high) {
                    std::ostringstream text;
                    text << c["taste"].get<std::string>() << ", " << c["rhythm"].get<std::string>() << ", "
                         << c["start"].get<std::string>() << ": " << figure << " " << value << " outside [" << low
                         << ", " << high << "]";
                    problems.push_back(text.str());
                }
            }
        }
    }
    const Json& checkpoints = figures["recognition"]["checkpoints"];
    for (const Json& band : bands["recognition"]) {
        for (const Json& c : checkpoints) {
            if (c["likes"] != band["likes"]) continue;
            const double value = c["books"].back()["top1"].get<double>();
            if (value < band["top1_at_least"].get<double>()) {
                std::ostringstream text;
                text << "identification after " << c["likes"].get<int>() << " likes: " << value << " below "
                     << band["top1_at_least"].get<double>();
                problems.push_back(text.str());
            }
        }
    }
    return problems;
}

}  // namespace kova::eval
