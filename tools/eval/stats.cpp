/*
 * Reduces scores and like answers to summary numbers, and spreads independent jobs over threads.
 * Quantiles and means collapse a list to one value, 0 when it is empty, while the window tests
 * slide over the answers through likes_between. The equal error rate walks the ROC curve, whose
 * points test both score lists against the same thresholds. No state is kept between calls.
 */
#include "eval/stats.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace kova::eval {

// Takes a copy because sorting reorders the list. For 1, 2, 3, 4 and q = 0.25, at is 0.75, so the
// result lies three quarters of the way from 1 to 2: 1.75.
double quantile(std::vector<double> values, double q) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const double at = q * static_cast<double>(values.size() - 1);
    const auto lower = static_cast<std::size_t>(std::floor(at));
    // At q = 1 lower is already the last index; the cap keeps upper inside the list.
    const std::size_t upper = std::min(lower + 1, values.size() - 1);
    return values[lower] + (values[upper] - values[lower]) * (at - static_cast<double>(lower));
}

Quartiles quartiles(const std::vector<double>& values) {
    return Quartiles{quantile(values, 0.25), quantile(values, 0.5), quantile(values, 0.75)};
}

double rank_quantile(std::vector<double> values, double q) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(values.size())));
    // The clamp lifts rank 0, which q = 0 gives, to 1 before the shift to a zero-based index.
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

Quartiles rank_quartiles(const std::vector<double>& values) {
    return Quartiles{rank_quantile(values, 0.25), rank_quantile(values, 0.5), rank_quantile(values, 0.75)};
}

double mean(const std::vector<double>& values) {
    if (values.empty()) return 0.0;
    double sum = 0.0;
    for (double v : values) sum += v;
    return sum / static_cast<double>(values.size());
}

std::size_t likes_between(const std::vector<bool>& liked, std::size_t from, std::size_t to) {
    // An overlong range is cut to the answers that exist; a start at or past the cut end counts 0.
    to = std::min(to, liked.size());
    return from >= to ? 0 : static_cast<std::size_t>(std::count(liked.begin() + from, liked.begin() + to, true));
}

std::optional<std::size_t> first_reaching(const std::vector<bool>& liked, std::size_t window, double share) {
    // Starts at the first full window, so fewer answers than window give no result.
    for (std::size_t end = window; end <= liked.size(); ++end) {
        if (static_cast<double>(likes_between(liked, end - window, end)) >= share * static_cast<double>(window)) {
            return end;
        }
    }
    return std::nullopt;
}

bool gets_stuck(const std::vector<bool>& liked, std::size_t window, double share) {
    for (std::size_t end = window; end <= liked.size(); ++end) {
        if (static_cast<double>(likes_between(liked, end - window, end)) < share * static_cast<double>(window)) {
            return true;
        }
    }
    return false;
}

namespace {

double share_at_least(const std::vector<double>& scores, double threshold) {
    if (scores.empty()) return 0.0;
    const auto n = std::count_if(scores.begin(), scores.end(), [&](double s) { return s >= threshold; });
    return static_cast<double>(n) / static_cast<double>(scores.size());
}

// Every distinct score, highest first, then a threshold above them all.
std::vector<double> thresholds(const std::vector<double>& genuine, const std::vector<double>& impostor) {
    std::vector<double> all(genuine);
    all.insert(all.end(), impostor.begin(), impostor.end());
    std::sort(all.begin(), all.end(), std::greater<>());
    // unique drops only neighbouring repeats, so the sort must come first.
    all.erase(std::unique(all.begin(), all.end()), all.end());
    all.insert(all.begin(), std::numeric_limits<double>::infinity());
    return all;
}

}  // namespace

std::vector<RocPoint> roc_curve(const std::vector<double>& genuine, const std::vector<double>& impostor) {
    std::vector<RocPoint> points;
    for (double t : thresholds(genuine, impostor)) {
        points.push_back(RocPoint{t, share_at_least(impostor, t), share_at_least(genuine, t)});
    }
    return points;
}

double equal_error_rate(const std::vector<double>& genuine, const std::vector<double>& impostor) {
    double best_gap = std::numeric_limits<double>::infinity(), rate = 0.5;
    for (const RocPoint& p : roc_curve(genuine, impostor)) {
        const double refused = 1.0 - p.true_accept;
        const double gap = std::abs(refused - p.false_accept);
        // The strict comparison keeps the highest threshold among equal gaps. With both lists
        // empty, the single point at infinity gives (1 + 0) / 2 = 0.5.
        if (gap < best_gap) {
            best_gap = gap;
            rate = (refused + p.false_accept) / 2.0;
        }
    }
    return rate;
}

void run_parallel(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& job) {
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        // The atomic increment hands each index to one thread, and a thread that finishes early
        // simply takes the next.
        for (std::size_t i = next++; i < count; i = next++) job(i);
    };
    std::vector<std::thread> pool;
    // Counting from 1 leaves a share for the calling thread: 4 threads start 3, and 0 or 1 start
    // none.
    for (unsigned t = 1; t < std::max(1u, threads); ++t) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
}

}  // namespace kova::eval
