// Fallback fonts on Linux: fontconfig's sorted list of fonts for a pattern asking for
// a sans-serif face with the characters, each character taken from the first font in
// that list whose character set holds it. Only outline fonts serve: the atlas draws
// coverage, not the fixed-size colour bitmaps of an emoji font.
#include "shell/system_fonts.hpp"

#include <fontconfig/fontconfig.h>

#include <map>
#include <string>
#include <utility>

#include "platform/files.hpp"

namespace kova {

namespace {

// Far above any font file (a CJK collection is some 20 MB).
constexpr std::size_t kMaxFontFile = 128 * 1024 * 1024;

// Whether the atlas's FreeType builder can draw the font at any size in one colour.
bool outline_font(const FcPattern& font) {
    FcBool scalable = FcFalse, colour = FcFalse;
    if (FcPatternGetBool(&font, FC_SCALABLE, 0, &scalable) != FcResultMatch || !scalable) return false;
    return FcPatternGetBool(&font, FC_COLOR, 0, &colour) != FcResultMatch || !colour;
}

// Which font (file and face) of the sorted set draws each character.
std::map<std::pair<std::string, int>, std::vector<ImWchar>> fonts_by_character(FcFontSet& set,
                                                                               std::span<const ImWchar> characters) {
    std::map<std::pair<std::string, int>, std::vector<ImWchar>> chosen;
    for (const ImWchar c : characters) {
        for (int i = 0; i < set.nfont; ++i) {
            FcCharSet* charset = nullptr;
            FcChar8* file = nullptr;
            int face = 0;
            if (FcPatternGetCharSet(set.fonts[i], FC_CHARSET, 0, &charset) != FcResultMatch ||
                FcPatternGetString(set.fonts[i], FC_FILE, 0, &file) != FcResultMatch || !FcCharSetHasChar(charset, c) ||
                !outline_font(*set.fonts[i])) {
                continue;
            }
            FcPatternGetInteger(set.fonts[i], FC_INDEX, 0, &face);
            chosen[{reinterpret_cast<const char*>(file), face}].push_back(c);
            break;
        }
    }
    return chosen;
}

}  // namespace

std::vector<FallbackFont> system_fonts_for(std::span<const ImWchar> characters) {
    std::vector<FallbackFont> fonts;
    if (characters.empty()) return fonts;
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (config == nullptr) return fonts;
    FcPattern* pattern = FcPatternCreate();
    FcCharSet* wanted = FcCharSetCreate();
    for (const ImWchar c : characters) FcCharSetAddChar(wanted, c);
    FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcFontSet* set = FcFontSort(config, pattern, FcTrue, nullptr, &result)) {
        for (auto& [font, drawn] : fonts_by_character(*set, characters)) {
            auto file = platform::read_file(font.first, kMaxFontFile);
            if (file) fonts.push_back(FallbackFont{std::move(*file), font.second, std::move(drawn)});
        }
        FcFontSetDestroy(set);
    }
    FcCharSetDestroy(wanted);
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    return fonts;
}

}  // namespace kova
