// The figures of an evaluation as JSON, the bands a short run must stay within, and
// their check.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "eval/experiments.hpp"

namespace kova::eval {

using Json = nlohmann::ordered_json;

// What the viewer of one learning run felt, early and late.
struct RunMarks {
    double reach_70 = 0;         // the answer at which 7 of the last 10 were liked; answers + 1 when never
    double likes_first_50 = 0;   // likes among the first 50 answers
    double likes_first_100 = 0;  // likes among the first 100 answers
    double like_share_last100 = 0;
    double change_last100 = 0;   // mean distance of a latent from the one before, over the last 100 answers
    double opposite_share = 0;   // share of the answers that showed the opposite or half-opposite of the latest like
};
RunMarks run_marks(const LearningRun& run);

// The viewer figures of a group of runs: the median answer to 7 of 10 liked (of nearest
// rank, so that a median beyond the run reads as never) and the mean of the others.
struct ViewerFigures {
    double reach_70 = 0, likes_first_50 = 0, likes_first_100 = 0, like_share_last100 = 0, change_last100 = 0,
           opposite_share = 0;
};
ViewerFigures viewer_figures_of(const std::vector<RunMarks>& marks);

// Per taste, rhythm and start, over the seeds: likes per 50 answers and over a sliding
// window of 50 (median and quartiles), the answer at which 7 of the last 10 were likes
// (quartiles of nearest rank, answers + 1 standing for the runs that never get there),
// how many never get there and how many are stuck below 5 % likes over 150 answers, the
// like share and the share of pictures inside the taste over the last 100, the time an
// answer took, and each run's marks.
Json learning_figures(const std::vector<LearningRun>& runs);

// Per taste and start, the rhythms together: the viewer figures of all their runs.
Json viewer_figures(const std::vector<LearningRun>& runs);

Json base_rate_figures(const std::vector<BaseRate>& rates);

// Per checkpoint and book size: how often a member's own share is the highest, how often
// a member's own share also outweighs "unknown", how often a stranger is shown as
// "unknown", with the numbers of readings; for the whole book the equal error rate, the
// curve of the highest viewer share of members against strangers, the median "unknown"
// share and the right name's lead; the members' result by taste. The same per household,
// and over the three checkpoints together.
Json recognition_figures(const std::vector<TestSession>& sessions);

// How wide the bands are.
struct BandSettings {
    // Seeds per rhythm of the run that is checked (the quick run): the viewer figures'
    // bands hold that many runs drawn from the full run's, `resamples` times over.
    std::uint32_t sample_seeds = 3;
    std::uint32_t resamples = 4000;
    double learning_margin = 0.05;     // beyond the quartiles, for the last-100 shares
    // Beyond the recognition runs' range widened by a quarter: an amount for shares, a
    // factor for the lead and the place of the right name.
    double recognition_margin = 0.05;
    double recognition_factor = 1.5;
};

// Bands around the figures of a full run:
// - each learning configuration's like share and share inside the taste over the last
//   100 answers may move `learning_margin` beyond the full run's quartiles;
// - each taste and start's viewer figures must lie within the range that draws of
//   `sample_seeds` runs per rhythm from the full run give, widened by a quarter of that
//   range and a little more;
// - recognition (right name above "unknown", top-1 per book size, strangers shown as
//   unknown, the right name's lead and place) must lie within the range of the quick
//   run's household and its replicates (of every household when there are none),
//   widened by a quarter of it and `recognition_margin` or `recognition_factor`.
Json bands_from(const Json& figures, const BandSettings& settings = {});

// What of `figures` lies outside `bands` (only the configurations both hold), one line
// per figure, "<where>: <figure> <value> outside [<low>, <high>]"; empty when everything
// is within.
std::vector<std::string> outside_bands(const Json& figures, const Json& bands);

}  // namespace kova::eval
