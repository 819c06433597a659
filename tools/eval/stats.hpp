// The statistics the figures are made of, and a pool that runs independent jobs.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace kova::eval {

// The q-quantile with linear interpolation between order statistics (0 for no values).
double quantile(std::vector<double> values, double q);

// The value of nearest rank: the ⌈q·n⌉-th smallest (the lower middle one for the median
// of an even count), always one of the values; 0 for no values.
double rank_quantile(std::vector<double> values, double q);

struct Quartiles {
    double q1 = 0, median = 0, q3 = 0;
};
Quartiles quartiles(const std::vector<double>& values);
Quartiles rank_quartiles(const std::vector<double>& values);
double mean(const std::vector<double>& values);  // 0 for no values

// The first answer (counted from 1) at which at least `share` of the last `window`
// answers were likes; none when it never happens.
std::optional<std::size_t> first_reaching(const std::vector<bool>& liked, std::size_t window, double share);
// Whether some `window` consecutive answers hold fewer than `share` of likes.
bool gets_stuck(const std::vector<bool>& liked, std::size_t window, double share);
// Likes among answers [from, to).
std::size_t likes_between(const std::vector<bool>& liked, std::size_t from, std::size_t to);

// Accepting a score at or above a threshold: the rate at which genuine scores are
// refused equals the rate at which impostor scores are accepted at the equal error
// rate. Taken at the threshold where the two are closest, as their mean.
double equal_error_rate(const std::vector<double>& genuine, const std::vector<double>& impostor);

struct RocPoint {
    double threshold = 0, false_accept = 0, true_accept = 0;
};
// One point for each distinct score, highest threshold first.
std::vector<RocPoint> roc_curve(const std::vector<double>& genuine, const std::vector<double>& impostor);

// Runs job(0) … job(count − 1) on `threads` threads. Jobs must be independent; each
// writes only its own result.
void run_parallel(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& job);

}  // namespace kova::eval
