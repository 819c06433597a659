// The identity probe: the running session scored against every enrolled viewer, with
// 100 % divided between the viewers and "unknown".
#pragma once

#include <cstdint>
#include <vector>

#include "identity/identity_types.hpp"
#include "identity/session_stats.hpp"

namespace kova {

// The book in the form the probe reads it, built once for each version of the book.
// Viewers holding at least 80 means and 80 variances are laid out eight to a block,
// entry by entry, so that one pass scores eight of them side by side; the others keep
// the general rule. Also the probe's working space, reused from one probe to the next.
struct ProbeBook {
    std::size_t viewers = 0;
    // Block b, entry i, lane l at (b × 80 + i) × 8 + l: the mean and max(var, 0.001).
    std::vector<float> block_means;
    std::vector<float> block_weights;
    std::vector<std::uint32_t> block_viewers;  // book index of each lane in use; the last block may have spare lanes
    std::vector<float> mean_norms;             // √Σ m² over the leading 80 entries, by book index
    std::vector<std::uint32_t> other_viewers;  // book indices of viewers scored one by one

    // Working space: the figures of each viewer by book index, and the ranking.
    std::vector<float> similarity, distance, probability;
    std::vector<std::uint32_t> keys, order, sorted;
};

// Rebuilds `form` from `book`, and has the next probe into `state` copy every viewer's
// strings afresh (its matches may name viewers of another book).
void prepare_probe_book(ProbeBook& form, ProbeState& state, const SignatureBook& book);

// Replaces `state` with the probe of the session at `now` (Unix ms) against `book`
// under `calibration`, reading the book through `form`, prepared from this very book.
// The previous entries are overwritten in place; a match whose rank still holds the
// same viewer keeps its strings without copying them.
void probe_session(ProbeState& state, const SessionStats& stats, const SignatureBook& book, ProbeBook& form,
                   const Calibration& calibration, std::int64_t now);

// The same with a form prepared for this one probe.
void probe_session(ProbeState& state, const SessionStats& stats, const SignatureBook& book,
                   const Calibration& calibration, std::int64_t now);

}  // namespace kova
