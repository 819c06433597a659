// The one UTF-8 decoder: well-formed sequences give their code point, anything else
// is taken a byte at a time.
#pragma once

#include <cstddef>
#include <string_view>

namespace kova {

// What decode_utf8 gives for a byte that does not start a well-formed sequence.
inline constexpr char32_t kNotACodePoint = 0xFFFFFFFF;

// Decodes the UTF-8 sequence at the front of `text` (not empty) into `cp` and returns
// its length in bytes. A byte that does not start a well-formed sequence (stray
// continuation, overlong form, surrogate, beyond U+10FFFF, truncated) is taken alone
// as kNotACodePoint.
std::size_t decode_utf8(std::string_view text, char32_t& cp);

// Whether every byte of `text` belongs to a well-formed UTF-8 sequence.
bool is_valid_utf8(std::string_view text);

}  // namespace kova
