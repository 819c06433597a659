// Records of the identity side: enrolled viewers, the calibration and the probe's result.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kova {

inline constexpr std::size_t kSignatureSize = 80;

using SessionSignature = std::array<float, kSignatureSize>;

// Positions in a SessionSignature: the liked latents' means and variances, the liked
// frames' feature means and variances, then the eight behaviour values.
namespace signature_at {
inline constexpr std::size_t kLatentMean = 0;
inline constexpr std::size_t kLatentVar = 24;
inline constexpr std::size_t kFeatureMean = 48;
inline constexpr std::size_t kFeatureVar = 60;
inline constexpr std::size_t kLikeRate = 72;
inline constexpr std::size_t kMeanRt = 73;
inline constexpr std::size_t kRtSpread = 74;
inline constexpr std::size_t kBurstiness = 75;
inline constexpr std::size_t kColdLikeRate = 76;
inline constexpr std::size_t kLikes = 77;
inline constexpr std::size_t kFrames = 78;
inline constexpr std::size_t kAgeMs = 79;
static_assert(kAgeMs + 1 == kSignatureSize);
}  // namespace signature_at

struct UserSignature {
    std::string user_id;       // random version-4 UUID, never changed
    std::string display_name;  // the name given at the first enrolment
    std::vector<float> mean;   // 80 in records the program writes; any length when read
    std::vector<float> var;
    std::uint32_t n_sessions = 0;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;
    bool operator==(const UserSignature&) const = default;
};

struct SignatureBook {
    std::vector<UserSignature> users;  // enrolment order
    bool operator==(const SignatureBook&) const = default;
};

struct Calibration {
    float temperature = 6.0f;
    float bias = 1.5f;
    float min_evidence = 0.3f;
    bool trained = false;
    bool operator==(const Calibration&) const = default;
};

struct ProbeMatch {
    std::string user_id;
    std::string display_name;
    float similarity = 0;
    float distance = 0;
    float probability = 0;
    float share = 0;
};

struct ProbeState {
    std::vector<ProbeMatch> matches;  // highest share first
    // The book index of each match's viewer, as far as its strings are known to be that
    // viewer's; shorter than matches when they are not.
    std::vector<std::uint32_t> match_viewers;
    float unknown_percent = 100.0f;
    float evidence = 0.0f;
    bool calibration_trained = false;
};

}  // namespace kova
