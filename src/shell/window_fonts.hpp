// The window's font atlas: the embedded UI font at the window's scale, with the
// characters of the texts the window shows (names, paths, the name being typed) that
// the usual Latin ranges leave out, taken from the UI font where it has them and from
// the system's fonts where it does not.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

namespace kova {

struct WindowFonts {
    float scale = 1.0f;
    std::vector<ImWchar> wanted;  // characters asked for beyond the usual ranges, sorted
    std::string last_text;        // the texts as last looked at
};

// Builds the current context's atlas for `fonts` (outside a frame).
void build_window_fonts(const WindowFonts& fonts);

// Notes the characters of `text` that the atlas cannot draw and that were not asked
// for before; whether there were any, so that the atlas is to be built again.
bool note_new_characters(WindowFonts& fonts, std::string_view text);

}  // namespace kova
