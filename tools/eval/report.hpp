// The figures of an evaluation as JSON, the bands a short run must stay within, and
// their check.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "eval/experiments.hpp"

namespace kova::eval {

using Json = nlohmann::ordered_json;

// Per taste, rhythm and start, over the seeds: likes per 50 answers and over a sliding
// window of 50 (median and quartiles), the first answer at which 7 of the last 10 were
// likes, the runs that never get there and those stuck below 5 % likes over 150
// answers, and the like share and share of pictures inside the taste over the last 100.
Json learning_figures(const std::vector<LearningRun>& runs);

Json base_rate_figures(const std::vector<BaseRate>& rates);

// Per checkpoint and book size: how often a member's own share is the highest, how often
// a member's own share also outweighs "unknown", how often a stranger is shown as
// "unknown"; the equal error rate and the curve of the highest viewer share of members
// against strangers for the whole book; the members' result by taste.
Json recognition_figures(const std::vector<TestSession>& sessions);

// Bands around the figures of a full run: each learning configuration's like share and
// share inside the taste over the last 100 answers may move `margin` beyond the full
// run's quartiles; recognition may not fall more than `recognition_margin` below it.
Json bands_from(const Json& figures, double margin = 0.05, double recognition_margin = 0.3);

// What of `figures` lies outside `bands` (only the configurations both hold); empty
// when everything is within.
std::vector<std::string> outside_bands(const Json& figures, const Json& bands);

}  // namespace kova::eval
