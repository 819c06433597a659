// Paths as UTF-8 text, the program's one text encoding: for SQLite's file names, the
// toolkit's settings file and every path shown to the user. On Linux this is the
// path's own bytes; on Windows the UTF-16 path converted.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kova {

inline std::string path_text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

inline std::filesystem::path path_from_text(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace kova
