// Shortest round-trip number text in the Ryū layout, and compact vector texts.
#pragma once

#include <span>
#include <string>

namespace kova {

// Single precision: "1.0", "0.1", "1e-7", "3.4028235e38"; NaN and infinities give "null".
std::string float_text(float value);
// Double precision (the export): "0.00001", "1e-6", "1.2345678901234568e17"; non-finite "null".
std::string double_text(double value);
// The same texts appended to `out`, for writers that build long documents.
void append_float_text(std::string& out, float value);
void append_double_text(std::string& out, double value);
// "[v0,v1,...]" with float_text for each value.
std::string vector_text(std::span<const float> values);

}  // namespace kova
