// Fallback fonts on Windows: the fonts of the Windows font folder that cover the
// scripts of names and paths, in order of preference, each character taken from the
// first of them that has it.
#include "shell/system_fonts.hpp"

#include <windows.h>

#include <algorithm>
#include <filesystem>

#include "platform/files.hpp"

namespace kova {

namespace {

constexpr std::size_t kMaxFontFile = 128 * 1024 * 1024;

// Segoe UI for most alphabets, then the CJK, Indic and symbol fonts Windows installs.
constexpr const wchar_t* kCandidates[] = {
    L"segoeui.ttf", L"msyh.ttc",    L"YuGothM.ttc", L"meiryo.ttc",   L"msgothic.ttc", L"malgun.ttf",
    L"simsun.ttc",  L"msjh.ttc",    L"Nirmala.ttf", L"seguisym.ttf", L"ebrima.ttf",   L"tahoma.ttf",
};

std::filesystem::path font_folder() {
    wchar_t windows[MAX_PATH];
    const UINT length = GetWindowsDirectoryW(windows, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return {};
    return std::filesystem::path(windows) / L"Fonts";
}

}  // namespace

std::vector<FallbackFont> system_fonts_for(std::span<const ImWchar> characters) {
    std::vector<FallbackFont> fonts;
    std::vector<ImWchar> left(characters.begin(), characters.end());
    const std::filesystem::path folder = font_folder();
    if (folder.empty()) return fonts;
    for (const wchar_t* name : kCandidates) {
        if (left.empty()) break;
        auto file = platform::read_file(folder / name, kMaxFontFile);
        if (!file) continue;
        std::vector<ImWchar> drawn = characters_in_font(*file, 0, left);
        if (drawn.empty()) continue;
        std::erase_if(left, [&](ImWchar c) { return std::find(drawn.begin(), drawn.end(), c) != drawn.end(); });
        fonts.push_back(FallbackFont{std::move(*file), 0, std::move(drawn)});
    }
    return fonts;
}

}  // namespace kova
