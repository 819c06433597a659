// UTF-16 text at the Windows system boundary, UTF-8 everywhere inside the program.
#pragma once

#include <string>
#include <string_view>

namespace kova {

// UTF-8 from UTF-16; unpaired surrogates become U+FFFD.
std::string utf8_from_wide(std::wstring_view wide);

// UTF-16 from UTF-8; invalid sequences become U+FFFD.
std::wstring wide_from_utf8(std::string_view utf8);

}  // namespace kova
