/*
 * Pins down the exact characters that floats and doubles are written as: the layout at each
 * magnitude, null for values JSON cannot hold, appended texts and whole vectors. Round trips
 * through the standard readers then show that the short texts lose nothing. Two shortcuts work on
 * number texts directly, one rewriting a token from its digits and one measuring text that is
 * already in final form. Both are held to the slow path in through_double, which reads the token
 * as a double and writes it again, so a change to the double layout has to reach all three.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "store/number_text.hpp"

namespace kova {
namespace {

struct FloatCase {
    float value;
    const char* text;
};

// Plain decimals run from 1e-6 up to 13 digits before the point; outside that range the text takes
// an exponent. Only as many digits are written as single out the float: near 2923490 floats lie
// 0.25 apart, so -2923490.25 needs no more than "-2923490.2".
TEST(NumberText, FloatLayout) {
    const FloatCase cases[] = {
        {1.0f, "1.0"},
        {0.1f, "0.1"},
        {120.0f, "120.0"},
        {12.34f, "12.34"},
        {0.001234f, "0.001234"},
        {1e-6f, "0.000001"},  // the last magnitude written without an exponent
        {1e-7f, "1e-7"},
        {1.5e-7f, "1.5e-7"},
        {1e12f, "1000000000000.0"},
        {1e13f, "1e13"},  // position 14 is past the limit
        {1.25e13f, "1.25e13"},
        {123456.0f, "123456.0"},
        {0.020833334f, "0.020833334"},
        {3.4028235e38f, "3.4028235e38"},
        {-2923490.25f, "-2923490.2"},
        {-0.5f, "-0.5"},
        {std::numeric_limits<float>::denorm_min(), "1e-45"},
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
    };
    for (const auto& c : cases) EXPECT_EQ(float_text(c.value), c.text) << c.text;
}

struct DoubleCase {
    double value;
    const char* text;
};

// Doubles switch form at other magnitudes than floats: 1e-5 and 1e15 are still plain, 1e-6 and
// 1e16 are not. Widening a float first also changes its text, from 0.020833334 to
// 0.02083333395421505, so the two functions are not interchangeable.
TEST(NumberText, DoubleLayout) {
    const DoubleCase cases[] = {
        {1.0, "1.0"},
        {0.1, "0.1"},
        {1e-5, "0.00001"},
        {1e-6, "1e-6"},
        {1e13, "10000000000000.0"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e16"},
        {123456789012345680.0, "1.2345678901234568e17"},
        {0.30000000000000004, "0.30000000000000004"},
        {-1.5e-300, "-1.5e-300"},
        {static_cast<double>(0.020833334f), "0.02083333395421505"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
    };
    for (const auto& c : cases) EXPECT_EQ(double_text(c.value), c.text) << c.text;
}

// JSON has no NaN or infinity, and the sign of an infinity is dropped with it.
TEST(NumberText, NonFiniteIsNull) {
    EXPECT_EQ(float_text(std::numeric_limits<float>::quiet_NaN()), "null");
    EXPECT_EQ(float_text(std::numeric_limits<float>::infinity()), "null");
    EXPECT_EQ(float_text(-std::numeric_limits<float>::infinity()), "null");
    EXPECT_EQ(double_text(std::numeric_limits<double>::quiet_NaN()), "null");
    EXPECT_EQ(double_text(-std::numeric_limits<double>::infinity()), "null");
}

// Appending keeps what the string already holds and adds no separator, so 0.1 and 1e-6 run
// together as "0.11e-6".
TEST(NumberText, AppendedTextsMatch) {
    std::string out = "x";
    append_float_text(out, 0.1f);
    append_double_text(out, 1e-6);
    EXPECT_EQ(out, "x0.11e-6");
}

TEST(NumberText, VectorText) {
    // The NaN becomes null in its own place, which keeps the later elements at their positions.
    const std::vector<float> values = {0.5f, 1.0f, 1e-7f, std::nanf(""), -0.0f};
    EXPECT_EQ(vector_text(values), "[0.5,1.0,1e-7,null,-0.0]");
    EXPECT_EQ(vector_text({}), "[]");
}

// Every text reads back as the value it was written from.
TEST(NumberText, RoundTripsThroughReading) {
    const float floats[] = {0.3f, 1.0f / 3.0f, 7.006492e-45f, 16777216.0f, 9.999999e12f, 8.5e-6f};
    for (float f : floats) EXPECT_EQ(std::strtof(float_text(f).c_str(), nullptr), f) << float_text(f);
    // The extremes are here: the smallest normal double, the smallest subnormal one, and 2^53 + 1,
    // which no double holds and which the compiler has already rounded to a neighbour.
    const double doubles[] = {1.0 / 3.0, 2.2250738585072014e-308, 9007199254740993.0, 4.9e-324};
    for (double d : doubles) EXPECT_EQ(std::strtod(double_text(d).c_str(), nullptr), d) << double_text(d);
}

// A number token written from its own digits gives the text of the double it reads
// as, or nothing when its digits might not carry over.
std::string through_double(std::string_view token) {
    // from_chars leaves the value untouched when it cannot read the token or the result is out of
    // range, so such a token would come out as "0.0".
    double value = 0;
    std::from_chars(token.data(), token.data() + token.size(), value);
    return double_text(value);
}

TEST(NumberText, DoubleTokenTextIsTheTextOfItsDouble) {
    const char* const tokens[] = {
        "0.5", "-0.5", "0.0", "-0.0", "0e5", "-0.000e-3", "1e-7", "1E2", "5e-1", "1.50", "100.0", "0.00123",
        "12.5e3", "0.000010", "0.00001", "1e15", "1e16", "1e17", "1.2345e16", "123456789012345.0",
        "0.123456789012345", "1234567890.12345e-20", "3.4028235e38", "1e-300", "1e299", "9.99999999999999e299",
        "0.1e-299", "1e+5", "1.000000000000000000000", "0." "00000000000000000000000000000000000000000001",
    };
    for (const char* token : tokens) {
        std::string out = "x";
        ASSERT_TRUE(append_double_token_text(out, token)) << token;
        EXPECT_EQ(out, "x" + through_double(token)) << token;
    }
    // The texts the program writes for floats, and decimals of up to 15 digits at every
    // magnitude the layout distinguishes.
    std::mt19937 gen(5);
    for (int n = 0; n < 20000; ++n) {
        // The mask clears the sign and the lowest exponent bit. The exponent can then never be all
        // ones, so no infinity or NaN, whose text would be null, gets in.
        std::string token = n % 2 ? float_text(std::bit_cast<float>(static_cast<std::uint32_t>(gen()) & 0x7F7FFFFFu))
                                  : std::to_string(gen() % 1000000000) + "." + std::to_string(gen() % 1000000) + "e" +
                                        std::to_string(static_cast<int>(gen() % 60) - 30);
        if (token.find_first_of(".e") == std::string::npos) continue;  // an integer
        std::string out;
        ASSERT_TRUE(append_double_token_text(out, token)) << token;
        EXPECT_EQ(out, through_double(token)) << token;
    }
}

// Numbers at the start of a vector's remaining text that are already the export's own
// text are found with their length; any other form is not.
TEST(NumberText, OwnDoubleTextLength) {
    struct Case {
        const char* text;
        std::size_t length;
    };
    const Case cases[] = {
        {"0.5,0.25]", 3}, {"-0.0]", 4}, {"0.0", 3}, {"100.0,", 5}, {"12.25", 5}, {"0.00001]", 7},
        {"123456789012345.0", 17}, {"0.123456789012345,", 17},
        {"0.000001", 0},           // written with an exponent
        {"0.50,", 0}, {"1.0000", 0},  // trailing zeros
        {"1234567890123456.0", 0}, {"0.1234567890123456", 0},  // 16 significant digits
        {"1e5", 0}, {"0.5e1", 0}, {"5", 0}, {"05.5", 0}, {".5", 0}, {"1.", 0}, {"", 0}, {"null", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(own_double_text_length(c.text), c.length) << c.text;
        if (c.length > 0) {
            // A length above 0 promises that these characters can be copied as they stand, so
            // reading and rewriting them must change nothing.
            const std::string_view token = std::string_view(c.text).substr(0, c.length);
            EXPECT_EQ(through_double(token), token);
        }
    }
}

// A refusal does not mean the token is malformed: 1e301 and 1e-302 fit a double and are still
// turned down. What matters is that the output is untouched, so a caller can go on to write the
// number another way.
TEST(NumberText, DoubleTokenTextLeavesOtherTokensAlone) {
    const char* const tokens[] = {
        "0.1000000000000001",      // 16 significant digits
        "1.00000000000000000001",  // a non-zero digit far past them
        "1e-400", "1e400", "1e301", "1e-302", "1e99999", "0e999999",
        "", "-", "1.", ".5", "1e", "1e+", "0.5x", "--1", "1.5e-5.0",
    };
    for (const char* token : tokens) {
        std::string out = "x";
        EXPECT_FALSE(append_double_token_text(out, token)) << token;
        EXPECT_EQ(out, "x") << token;
    }
}

}  // namespace
}  // namespace kova
