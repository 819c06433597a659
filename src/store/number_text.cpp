#include "store/number_text.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace kova {
namespace {

// Longest text the layout can produce: sign, 17 digits, up to 16 padding zeros or
// "0." with 5 zeros, a point, "e" and a three-digit exponent.
constexpr std::size_t kMaxText = 48;

// Writes `value` in the Ryū layout into `out` and returns the end. `limit` is the
// largest decimal-point position written without an exponent, `lower` the position at
// and below which small magnitudes switch to the exponent form.
template <class T>
char* write_number(char* out, T value, int limit, int lower) {
    if (!std::isfinite(value)) {
        std::memcpy(out, "null", 4);
        return out + 4;
    }
    if (value == 0) {
        if (std::signbit(value)) *out++ = '-';
        std::memcpy(out, "0.0", 3);
        return out + 3;
    }
    if (value < 0) {
        *out++ = '-';
        value = -value;
    }

    // The scientific form "d.ddde±XX" carries exactly the shortest round-trip digits.
    char sci[kMaxText];
    const auto result = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
    if (result.ec != std::errc{}) {
        std::memcpy(out, "null", 4);
        return out + 4;
    }
    char digits[24];
    int length = 0;
    const char* p = sci;
    for (; *p != 'e'; ++p) {
        if (*p != '.') digits[length++] = *p;
    }
    ++p;  // past 'e'
    const bool negative_exponent = *p == '-';
    ++p;  // past the exponent's sign
    int exponent = 0;
    std::from_chars(p, result.ptr, exponent);
    if (negative_exponent) exponent = -exponent;

    // value = digits × 10^k; kk = length + k is the position of the decimal point.
    const int kk = exponent + 1;
    const int k = kk - length;

    if (k >= 0 && kk <= limit) {
        std::memcpy(out, digits, static_cast<std::size_t>(length));
        out += length;
        std::memset(out, '0', static_cast<std::size_t>(k));
        out += k;
        std::memcpy(out, ".0", 2);
        return out + 2;
    }
    if (kk > 0 && kk <= limit) {
        std::memcpy(out, digits, static_cast<std::size_t>(kk));
        out += kk;
        *out++ = '.';
        std::memcpy(out, digits + kk, static_cast<std::size_t>(length - kk));
        return out + (length - kk);
    }
    if (kk > lower && kk <= 0) {
        *out++ = '0';
        *out++ = '.';
        std::memset(out, '0', static_cast<std::size_t>(-kk));
        out += -kk;
        std::memcpy(out, digits, static_cast<std::size_t>(length));
        return out + length;
    }
    *out++ = digits[0];
    if (length > 1) {
        *out++ = '.';
        std::memcpy(out, digits + 1, static_cast<std::size_t>(length - 1));
        out += length - 1;
    }
    *out++ = 'e';
    return std::to_chars(out, out + 8, kk - 1).ptr;
}

std::string float_string(float value) {
    char buffer[kMaxText];
    return std::string(buffer, write_number(buffer, value, 13, -6));
}

}  // namespace

std::string float_text(float value) { return float_string(value); }

std::string double_text(double value) {
    std::string out;
    append_double_text(out, value);
    return out;
}

void append_float_text(std::string& out, float value) {
    char buffer[kMaxText];
    out.append(buffer, write_number(buffer, value, 13, -6));
}

void append_double_text(std::string& out, double value) {
    char buffer[kMaxText];
    out.append(buffer, write_number(buffer, value, 16, -5));
}

std::string vector_text(std::span<const float> values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) out += ',';
        append_float_text(out, values[i]);
    }
    out += ']';
    return out;
}

}  // namespace kova
