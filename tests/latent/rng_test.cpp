// The picture-sampling generator: seeding, keystream, draw order and the derived draws.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "latent/latent.hpp"

namespace kova {
namespace {

// Pins the random generator to fixed reference values, from start time to seed, key, keystream and
// the draws built on it. The generator hands out words from a 64-word buffer, where index is the
// next unread word and 64 means that the buffer is used up. Tests read index to see how many words
// a draw consumed. Most tests seed a generator and follow its real stream, while with_words plants
// chosen words to reach rounding and rejection cases that a seed would hardly hit.
constexpr std::int64_t kStartMs = 1700000000000;
constexpr std::uint64_t kSeed = 1699782623838;

TEST(RngSeeding, StartTimeIsMixedWithFixedConstant) {
    // The mix is an exclusive or with the constant that the next line gets from zero. The low 32
    // bits of kStartMs are 0xCFE56800, and with 0x0D15EA5E they give 0xC2F0825E. The upper bits,
    // 0x18B, stay as they are, which makes kSeed.
    EXPECT_EQ(rng_seed_value(kStartMs), kSeed);
    EXPECT_EQ(rng_seed_value(0), 0x0D15EA5Eu);
}

TEST(RngSeeding, KeyIsEightPcg32WordsLittleEndian) {
    const Rng rng = Rng::from_seed(kSeed);
    // Key bytes 74 56 ca f5 55 ef 1b a0 ... read as little-endian words.
    const std::array<std::uint32_t, 8> expected = {0xf5ca5674, 0xa01bef55, 0x57faca05, 0x3c38bd78,
                                                   0xe7bb086f, 0xd6b8358b, 0xba838c93, 0xf38b6915};
    EXPECT_EQ(rng.key, expected);
    EXPECT_EQ(rng.block_counter, 0u);
    // A new generator has produced nothing yet, so its first draw has to refill the buffer.
    EXPECT_EQ(rng.index, 64u);
}

TEST(RngSeeding, FromStartTimeEqualsFromSeedValue) {
    Rng a = Rng::from_start_time(kStartMs);
    Rng b = Rng::from_seed(kSeed);
    // Seventy words run past the 64-word buffer, so the refill is compared as well.
    for (int n = 0; n < 70; ++n) ASSERT_EQ(a.next_u32(), b.next_u32()) << "word " << n;
}

TEST(RngKeystream, FirstWordsMatchReference) {
    struct Case {
        std::uint64_t seed;
        std::vector<std::uint32_t> words;
    };
    const Case cases[] = {
        {kSeed,
         {0xb07241e1, 0x4903a5bf, 0x351ade63, 0xbb70a893, 0xe2bdbb64, 0xc485a851, 0x8ef47af1,
          0xc83c4d6d}},
        {0, {0xa79a3b6c, 0xb585f767, 0xbad8c037, 0x7746a55f}},
    };
    for (const Case& c : cases) {
        Rng rng = Rng::from_seed(c.seed);
        for (std::size_t n = 0; n < c.words.size(); ++n) {
            EXPECT_EQ(rng.next_u32(), c.words[n]) << "seed " << c.seed << " word " << n;
        }
    }
}

TEST(RngKeystream, RefillBetweenWords63And64ContinuesTheStream) {
    Rng rng = Rng::from_seed(kSeed);
    // After 62 words the next two are words 62 and 63, the last in the buffer. The counter is then
    // 4, since one refill makes four blocks of 16 words. Word 64 triggers the second refill, which
    // moves the counter to 8 and leaves index at 1.
    for (int n = 0; n < 62; ++n) rng.next_u32();
    EXPECT_EQ(rng.next_u32(), 0xd4ba9fbeu);
    EXPECT_EQ(rng.next_u32(), 0x00a824d1u);
    EXPECT_EQ(rng.index, 64u);
    EXPECT_EQ(rng.block_counter, 4u);
    EXPECT_EQ(rng.next_u32(), 0x6ec9bf65u);
    EXPECT_EQ(rng.block_counter, 8u);
    EXPECT_EQ(rng.index, 1u);
    EXPECT_EQ(rng.next_u32(), 0xb249772cu);
}

TEST(RngNextU64, StraddlesRefillWhenOneWordIsLeft) {
    Rng rng = Rng::from_seed(kSeed);
    for (int n = 0; n < 63; ++n) rng.next_u32();
    ASSERT_EQ(rng.index, 63u);
    EXPECT_EQ(rng.next_u64(), 0x6ec9bf6500a824d1ull);
    // The low half is word 63, 0x00a824d1, and the high half is word 64, 0x6ec9bf65, taken after
    // the refill.
    EXPECT_EQ(rng.index, 1u);
    EXPECT_EQ(rng.next_u32(), 0xb249772cu);
}

TEST(RngNextU64, LowHalfFirstAndRefillWhenEmpty) {
    Rng rng = Rng::from_seed(kSeed);
    EXPECT_EQ(rng.next_u64(), 0x4903a5bfb07241e1ull);  // empty buffer: refill first
    EXPECT_EQ(rng.next_u64(), 0xbb70a893351ade63ull);
    // Two draws before and thirty here take 32 × 2 = 64 words, which empties the buffer exactly.
    for (int n = 0; n < 30; ++n) rng.next_u64();
    EXPECT_EQ(rng.index, 64u);
    EXPECT_EQ(rng.next_u64(), 0xb249772c6ec9bf65ull);  // words 64 and 65
    EXPECT_EQ(rng.index, 2u);
}

TEST(RngDraws, FirstUnitFloatAndUniformFloatMatchReference) {
    Rng a = Rng::from_seed(kSeed);
    const float unit = a.unit_float();
    // The first word 0xb07241e1 without its low 8 bits is 0xb07241, and divided by 2^24 that is
    // about 0.6892434. Comparing bits catches a difference in the last place that EXPECT_FLOAT_EQ
    // would let through.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(unit), 0x3f307241u);
    EXPECT_FLOAT_EQ(unit, 0.6892434f);

    Rng b = Rng::from_seed(kSeed);
    const float uniform = b.uniform_float(-0.005f, 0.005f);
    // The same first word lands at about 0.689 of the range: -0.005 + 0.689243 × 0.01 is about
    // 0.0018924.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(uniform), 0x3af80b84u);
    EXPECT_FLOAT_EQ(uniform, 0.001892433f);
}

TEST(RngDraws, UniformIndexSequenceMatchesReference) {
    Rng rng = Rng::from_seed(kSeed);
    // The result is the high half of a 64-bit draw times the range. The second draw,
    // 0xbb70a893351ade63, times 2 has the high half 1. The last range is above 2^32, so a 32-bit
    // product would not do.
    const std::uint64_t ranges[] = {1, 2, 3, 7, 48, 47, 1000, 8589934597ull};
    const std::uint64_t expected[] = {0, 1, 2, 5, 37, 5, 196, 6778631650ull};
    for (std::size_t n = 0; n < std::size(ranges); ++n) {
        EXPECT_EQ(rng.uniform_index(ranges[n]), expected[n]) << "range " << ranges[n];
    }
}

// A generator whose next words are exactly `words`, from index 0.
Rng with_words(std::initializer_list<std::uint32_t> words) {
    Rng rng = Rng::from_seed(0);
    // Seeding leaves index at 64, and the first draw would then refill over the planted words.
    rng.index = 0;
    std::size_t n = 0;
    for (std::uint32_t w : words) rng.buffer[n++] = w;
    return rng;
}

TEST(RngDraws, UnitFloatOfLargestWordStaysBelowOne) {
    Rng rng = with_words({0xFFFFFFFFu, 0x000000FFu});
    const float top = rng.unit_float();
    EXPECT_LT(top, 1.0f);
    // 0xFFFFFFFF shifted right by 8 is 2^24 − 1, and divided by 2^24 it is exactly 1 − 2^-24, with
    // no rounding up to 1.
    EXPECT_EQ(top, 1.0f - 0x1p-24f);
    EXPECT_EQ(rng.unit_float(), 0.0f);  // the low 8 bits are discarded
}

TEST(RngDraws, UniformFloatRejectsValuesRoundedUpToHigh) {
    // Range of one ulp above 1: a mantissa above one half rounds onto `high` and is
    // rejected; the next word (zero) gives `low`.
    const float high = std::nextafter(1.0f, 2.0f);
    Rng rng = with_words({0xFFFFFFFFu, 0x00000000u});
    EXPECT_EQ(rng.uniform_float(1.0f, high), 1.0f);
    EXPECT_EQ(rng.index, 2u);
}

TEST(RngDraws, UniformIndexRejectsProductsAboveZone) {
    struct Case {
        std::uint64_t range;
        std::initializer_list<std::uint32_t> words;
        std::uint64_t expected;
        std::size_t words_used;
    };
    // The zone is the range shifted left until its top bit is set, minus one. A product whose low
    // half exceeds it is rejected and two new words are drawn, low word first.
    const Case cases[] = {
        // 3 × (2^64 − 1) has low half 2^64 − 3 > zone 0xBFFF…F: rejected, then 0.
        {3, {0xFFFFFFFFu, 0xFFFFFFFFu, 0u, 0u}, 0, 4},
        // 3 × 2^63 = 2^64 + 2^63: low half 2^63 ≤ zone, high half 1.
        {3, {0u, 0x80000000u}, 1, 2},
        // Range 1 still rejects the upper half of the draws (zone 2^63 − 1).
        {1, {0u, 0x80000000u, 5u, 0u}, 0, 4},
        // Range 2^63 (zone 2^63 − 1): (2^63 − 1) × 2^63 has low half 2^63, rejected;
        // 2 × 2^63 = 2^64 has low half 0 and high half 1.
        {1ull << 63, {0xFFFFFFFFu, 0x7FFFFFFFu, 2u, 0u}, 1, 4},
    };
    for (const Case& c : cases) {
        Rng rng = with_words(c.words);
        EXPECT_EQ(rng.uniform_index(c.range), c.expected) << "range " << c.range;
        // Index started at 0, so it equals the words used: 2 for a draw accepted at once, 4 after
        // one rejection.
        EXPECT_EQ(rng.index, c.words_used) << "range " << c.range;
    }
}

TEST(RngDraws, EmptyRangesDrawNothing) {
    Rng rng = Rng::from_seed(kSeed);
    EXPECT_EQ(rng.uniform_index(0), 0u);
    EXPECT_EQ(rng.uniform_float(0.25f, 0.25f), 0.25f);
    EXPECT_EQ(rng.uniform_float(1.0f, -1.0f), 1.0f);
    // Index is still 64, so an empty or reversed range does not even cause a refill, and the
    // stream goes on from its first word.
    EXPECT_EQ(rng.index, 64u);
    EXPECT_EQ(rng.next_u32(), 0xb07241e1u);
}

}  // namespace
}  // namespace kova
