// The system's fonts, for the characters the UI font lacks (CJK names, emoji, paths in
// other scripts), found through the system's own fallback: fontconfig on Linux, the
// fonts Windows lists for the machine and the user on Windows, in
// system_fonts_<system>.cpp.
#pragma once

#include <filesystem>
#include <span>
#include <vector>

#include "ui/fonts.hpp"

namespace kova {

// Fonts of the system that draw `characters`, each character given to the first font
// the system prefers for it; characters no font draws are left out. Reads each font
// file whole; nothing when the system's fonts cannot be asked.
std::vector<FallbackFont> system_fonts_for(std::span<const ImWchar> characters);

#ifdef _WIN32
// The font files Windows lists, in its order of preference: the UI font and the fonts
// linked to it, then those registered for the machine and for the user, then the
// user's font folder.
std::vector<std::filesystem::path> system_font_files();

// The fonts among `files` that draw `characters`, each character given to the first
// file that has it (face 0 of a collection); files that are no outline font are passed
// over.
std::vector<FallbackFont> fallback_fonts_from(std::span<const std::filesystem::path> files,
                                              std::span<const ImWchar> characters);
#endif

}  // namespace kova
