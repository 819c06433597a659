#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "store/number_text.hpp"

namespace kova {
namespace {

struct FloatCase {
    float value;
    const char* text;
};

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

TEST(NumberText, NonFiniteIsNull) {
    EXPECT_EQ(float_text(std::numeric_limits<float>::quiet_NaN()), "null");
    EXPECT_EQ(float_text(std::numeric_limits<float>::infinity()), "null");
    EXPECT_EQ(float_text(-std::numeric_limits<float>::infinity()), "null");
    EXPECT_EQ(double_text(std::numeric_limits<double>::quiet_NaN()), "null");
    EXPECT_EQ(double_text(-std::numeric_limits<double>::infinity()), "null");
}

TEST(NumberText, AppendedTextsMatch) {
    std::string out = "x";
    append_float_text(out, 0.1f);
    append_double_text(out, 1e-6);
    EXPECT_EQ(out, "x0.11e-6");
}

TEST(NumberText, VectorText) {
    const std::vector<float> values = {0.5f, 1.0f, 1e-7f, std::nanf(""), -0.0f};
    EXPECT_EQ(vector_text(values), "[0.5,1.0,1e-7,null,-0.0]");
    EXPECT_EQ(vector_text({}), "[]");
}

// Every text reads back as the value it was written from.
TEST(NumberText, RoundTripsThroughReading) {
    const float floats[] = {0.3f, 1.0f / 3.0f, 7.006492e-45f, 16777216.0f, 9.999999e12f, 8.5e-6f};
    for (float f : floats) EXPECT_EQ(std::strtof(float_text(f).c_str(), nullptr), f) << float_text(f);
    const double doubles[] = {1.0 / 3.0, 2.2250738585072014e-308, 9007199254740993.0, 4.9e-324};
    for (double d : doubles) EXPECT_EQ(std::strtod(double_text(d).c_str(), nullptr), d) << double_text(d);
}

}  // namespace
}  // namespace kova
