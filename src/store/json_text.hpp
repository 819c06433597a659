// Small JSON helpers shared by the artefact formats and the export: string escaping,
// and a parsed document that keeps every member in its written order, repeats included.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"

namespace kova {

// Appends `text` as a JSON string with standard escaping; text that is not UTF-8 is an error.
Result<void> append_json_string(std::string& out, std::string_view text);

struct JsonValue {
    enum class Kind : std::uint8_t { Null, Bool, Negative, Unsigned, Float, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    std::int64_t negative = 0;    // Negative: an integer token below zero (or "-0")
    std::uint64_t unsigned_ = 0;  // Unsigned: an integer token of zero or more
    double number = 0;            // Float: the value read as a double
    std::string text;             // String: the unescaped text; Float: the number as written
    std::vector<JsonValue> items;  // Array elements, or Object member values
    std::vector<std::string> keys;  // Object member names, parallel to items
};

// Reads one JSON value followed only by whitespace. Documents nested deeper than
// `max_depth` are refused so that later recursive walks stay shallow.
inline constexpr std::size_t kMaxJsonDepth = 64;
Result<JsonValue> parse_json(std::string_view json, std::size_t max_depth = kMaxJsonDepth);

}  // namespace kova
