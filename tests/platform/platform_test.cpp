// Clocks, the random source and version-4 UUIDs.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <set>

#include "platform/platform.hpp"

namespace kova {
namespace {

TEST(Clock, UnixMillisecondsFollowTheSystemClock) {
    auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
    std::int64_t now = platform::unix_now_ms();
    auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
}

TEST(Clock, MonotonicNeverGoesBack) {
    platform::Instant previous = platform::monotonic_now();
    for (int i = 0; i < 1000; ++i) {
        platform::Instant next = platform::monotonic_now();
        ASSERT_GE(next, previous);
        previous = next;
    }
}

TEST(Random, FillsLargeBuffersAndDiffersBetweenDraws) {
    // Larger than one getrandom call returns at once for a big request.
    std::vector<std::uint8_t> first(40u << 20), second(64);
    platform::fill_random(first);
    platform::fill_random(second);
    // A zero run of 4 KiB would mean part of the buffer was never written.
    std::vector<std::uint8_t> zeros(4096, 0);
    EXPECT_EQ(std::search(first.begin(), first.end(), zeros.begin(), zeros.end()), first.end());
    EXPECT_FALSE(std::equal(second.begin(), second.end(), first.begin()));
    platform::fill_random(std::span<std::uint8_t>());  // an empty request is fine
}

TEST(Uuid, IsLowercaseVersionFourWithTheStandardVariant) {
    static const std::regex kForm("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    std::set<std::string> seen;
    for (int i = 0; i < 2000; ++i) {
        std::string id = platform::new_uuid_v4();
        ASSERT_TRUE(std::regex_match(id, kForm)) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 2000u);
}

}  // namespace
}  // namespace kova
