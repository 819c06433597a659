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

// Writes the significant digits digits[0 .. length) of a value 0.d1d2… × 10^kk in the
// Ryū layout (after any sign) into `out` and returns the end. `limit` is the largest
// decimal-point position written without an exponent, `lower` the position at and
// below which small magnitudes switch to the exponent form.
char* write_layout(char* out, const char* digits, int length, int kk, int limit, int lower) {
    const int k = kk - length;  // value = digits × 10^k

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

// Writes `value` in the Ryū layout (limit and lower as for write_layout) into `out` and
// returns the end.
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

    return write_layout(out, digits, length, exponent + 1, limit, lower);
}

// The layouts of the two precisions.
constexpr int kFloatLimit = 13, kFloatLower = -6;
constexpr int kDoubleLimit = 16, kDoubleLower = -5;

std::string float_string(float value) {
    char buffer[kMaxText];
    return std::string(buffer, static_cast<std::size_t>(write_number(buffer, value, kFloatLimit, kFloatLower) - buffer));
}

// Decimals of at most this many significant digits read back, as doubles, as values
// whose shortest round-trip digits are their own: no two such decimals round to the
// same double, so no other string of as many digits or fewer names it.
constexpr int kDoubleDigits = 15;
// Decimal-point positions well inside the range of normal doubles, where that holds.
constexpr int kNormalPosition = 300;

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string float_text(float value) { return float_string(value); }

std::string double_text(double value) {
    std::string out;
    append_double_text(out, value);
    return out;
}

void append_float_text(std::string& out, float value) {
    char buffer[kMaxText];
    out.append(buffer, static_cast<std::size_t>(write_number(buffer, value, kFloatLimit, kFloatLower) - buffer));
}

void append_double_text(std::string& out, double value) {
    char buffer[kMaxText];
    out.append(buffer, static_cast<std::size_t>(write_number(buffer, value, kDoubleLimit, kDoubleLower) - buffer));
}

std::size_t own_double_text_length(std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    if (p < end && *p == '-') ++p;
    const char* const integer = p;
    while (p < end && is_digit(*p)) ++p;
    const auto integer_digits = p - integer;
    if (integer_digits == 0 || p == end || *p != '.') return 0;
    const char* const fraction = ++p;
    while (p < end && is_digit(*p)) ++p;
    const auto fraction_digits = p - fraction;
    if (fraction_digits == 0 || (p < end && (*p == 'e' || *p == 'E'))) return 0;
    const auto length = static_cast<std::size_t>(p - text.data());
    if (fraction_digits > 1 && p[-1] == '0') return 0;  // trailing zeros are not written
    if (*integer != '0') {
        const auto significant = integer_digits + (fraction_digits == 1 && *fraction == '0' ? 0 : fraction_digits);
        return significant <= kDoubleDigits && integer_digits <= kDoubleLimit ? length : 0;
    }
    if (integer_digits != 1) return 0;
    const char* first = fraction;
    while (first < p && *first == '0') ++first;
    if (first == p) return length;  // zero
    // 0.0…0d…: the point at minus the zeros after it, written so down to lower + 1.
    return first - fraction < -kDoubleLower && p - first <= kDoubleDigits ? length : 0;
}

bool append_double_token_text(std::string& out, std::string_view token) {
    if (!token.empty() && own_double_text_length(token) == token.size()) {
        out += token;
        return true;
    }
    std::size_t i = 0;
    const std::size_t n = token.size();
    const bool negative = i < n && token[i] == '-';
    if (negative) ++i;

    // The significant digits: from the first non-zero digit on, without trailing zeros
    // (zeros are held back until a non-zero digit follows them).
    char digits[kDoubleDigits];
    int length = 0, held_zeros = 0, leading_zeros = 0;
    auto take = [&](char c) {
        if (c == '0') {
            if (length == 0) ++leading_zeros;
            else ++held_zeros;
            return true;
        }
        if (length + held_zeros + 1 > kDoubleDigits) return false;
        for (; held_zeros > 0; --held_zeros) digits[length++] = '0';
        digits[length++] = c;
        return true;
    };
    const std::size_t integer_start = i;
    for (; i < n && is_digit(token[i]); ++i)
        if (!take(token[i])) return false;
    const int integer_digits = static_cast<int>(i - integer_start);
    if (integer_digits == 0) return false;
    if (i < n && token[i] == '.') {
        const std::size_t fraction_start = ++i;
        for (; i < n && is_digit(token[i]); ++i)
            if (!take(token[i])) return false;
        if (i == fraction_start) return false;
    }
    int exponent = 0;
    if (i < n && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        const bool negative_exponent = i < n && token[i] == '-';
        if (i < n && (token[i] == '+' || token[i] == '-')) ++i;
        const std::size_t exponent_start = i;
        for (; i < n && is_digit(token[i]); ++i) {
            if (i - exponent_start == 5) return false;  // far outside the range either way
            exponent = exponent * 10 + (token[i] - '0');
        }
        if (i == exponent_start) return false;
        if (negative_exponent) exponent = -exponent;
    }
    if (i != n) return false;

    char buffer[kMaxText];
    char* end = buffer;
    if (negative) *end++ = '-';
    if (length == 0) {  // zero, with its sign
        std::memcpy(end, "0.0", 3);
        out.append(buffer, static_cast<std::size_t>(end + 3 - buffer));
        return true;
    }
    // value = 0.d1d2… × 10^kk
    const int kk = integer_digits - leading_zeros + exponent;
    if (kk < -kNormalPosition || kk > kNormalPosition) return false;
    const char* last = write_layout(end, digits, length, kk, kDoubleLimit, kDoubleLower);
    out.append(buffer, static_cast<std::size_t>(last - buffer));
    return true;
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
