// Choosing the fonts of the window's atlas.
#include "shell/window_fonts.hpp"

#include <algorithm>
#include <iterator>

#include "shell/embedded.hpp"
#include "shell/system_fonts.hpp"
#include "ui/fonts.hpp"

namespace kova {

void build_window_fonts(const WindowFonts& fonts) {
    ExtraCharacters extra;
    extra.in_ui_font = characters_in_font(embedded_font_bytes(), 0, fonts.wanted);
    std::vector<ImWchar> elsewhere;
    // set_difference needs both inputs in the same ascending order; `wanted` keeps to it through
    // the sorted insertion in note_new_characters.
    std::set_difference(fonts.wanted.begin(), fonts.wanted.end(), extra.in_ui_font.begin(), extra.in_ui_font.end(),
                        std::back_inserter(elsewhere));
    extra.fallbacks = system_fonts_for(elsewhere);
    add_ui_fonts(*ImGui::GetIO().Fonts, embedded_font_bytes(), fonts.scale, extra);
}

bool note_new_characters(WindowFonts& fonts, std::string_view text) {
    // Unchanged text stops here, before the glyph lookup.
    if (text == fonts.last_text) return false;
    fonts.last_text = std::string(text);
    const ImFont* body = body_font();
    if (body == nullptr) return false;
    bool added = false;
    // A character no font has stays asked for, so it is looked for only once.
    for (const ImWchar c : characters_missing(*body, text)) {
        // One search serves both ends: it finds a character already asked for, and otherwise the
        // place that keeps `wanted` sorted. With {0x416, 0x42F} held, 0x41A goes between them, and
        // a second 0x41A in the same text is skipped.
        const auto at = std::lower_bound(fonts.wanted.begin(), fonts.wanted.end(), c);
        if (at != fonts.wanted.end() && *at == c) continue;
        fonts.wanted.insert(at, c);
        added = true;
    }
    return added;
}

}  // namespace kova
