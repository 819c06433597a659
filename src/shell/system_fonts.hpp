// The system's fonts, for the characters the UI font lacks (CJK names, paths in other
// scripts): fontconfig on Linux, the Windows font folder on Windows, in
// system_fonts_<system>.cpp.
#pragma once

#include <span>
#include <vector>

#include "ui/fonts.hpp"

namespace kova {

// Fonts of the system that draw `characters`, each character given to the first font
// the system prefers for it; characters no font draws are left out. Reads each font
// file whole; nothing when the system's fonts cannot be asked.
std::vector<FallbackFont> system_fonts_for(std::span<const ImWchar> characters);

}  // namespace kova
