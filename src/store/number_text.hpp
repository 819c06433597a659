// Shortest round-trip number text in the Ryū layout, and compact vector texts.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace kova {

// Single precision: "1.0", "0.1", "1e-7", "3.4028235e38"; NaN and infinities give "null".
std::string float_text(float value);
// Double precision (the export): "0.00001", "1e-6", "1.2345678901234568e17"; non-finite "null".
std::string double_text(double value);
// The same texts appended to `out`, for writers that build long documents.
void append_float_text(std::string& out, float value);
void append_double_text(std::string& out, double value);
// For a JSON number token with a fraction or an exponent, the text append_double_text
// gives for the double it reads as, taken from the token's own digits; true when it
// wrote it. False, writing nothing, for a token of more than 15 significant digits or
// far from 1, whose double must be read and written through.
bool append_double_token_text(std::string& out, std::string_view token);
// The length of the number at the start of `text` when it is "[-]I.F" exactly as
// append_double_text writes the double it reads as (I without leading zeros, F without
// trailing ones, at most 15 significant digits, a magnitude written without an
// exponent), else 0.
std::size_t own_double_text_length(std::string_view text);
// "[v0,v1,...]" with float_text for each value.
std::string vector_text(std::span<const float> values);

}  // namespace kova
