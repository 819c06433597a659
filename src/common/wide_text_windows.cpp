/*
 * Each conversion calls its Windows function twice, first for the length of the result, then to
 * fill a string of that size.
 */
#include "common/wide_text.hpp"

#include <windows.h>

namespace kova {

std::string utf8_from_wide(std::wstring_view wide) {
    // The Windows call fails on a length of 0, so empty text returns before it.
    if (wide.empty()) return {};
    const int in = static_cast<int>(wide.size());
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), in, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) WideCharToMultiByte(CP_UTF8, 0, wide.data(), in, out.data(), size, nullptr, nullptr);
    return out;
}

std::wstring wide_from_utf8(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int in = static_cast<int>(utf8.size());
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), in, nullptr, 0);
    // A failed size call gives 0, which leaves the result empty.
    std::wstring out(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), in, out.data(), size);
    return out;
}

}  // namespace kova
