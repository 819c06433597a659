// Building the font atlas of the three text styles as the window does at start-up and
// when new characters appear: the UI font alone, with a few CJK characters merged in
// from a fallback font (a data folder and two names), and with a whole common set of
// 2,500 Han characters for comparison. Counters: the atlas's size and the bytes of its
// RGBA texture.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "ui/fonts.hpp"

namespace kova {
namespace {

std::vector<std::uint8_t> read(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::vector<std::uint8_t>& inter() {
    static const std::vector<std::uint8_t> bytes = read("/usr/share/fonts/opentype/inter/Inter-Regular.otf");
    return bytes;
}

// A fallback font with the characters of `text`, read anew as the window does.
FallbackFont cjk_font(const std::vector<ImWchar>& characters) {
    return FallbackFont{read("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"), 0, characters};
}

void build(benchmark::State& state, const std::vector<ImWchar>& cjk, bool read_font) {
    if (inter().empty()) state.SkipWithError("the UI font is not installed");
    ImFontAtlas atlas;
    int width = 0, height = 0;
    for (auto _ : state) {
        ExtraCharacters extra;
        if (!cjk.empty() && read_font) extra.fallbacks.push_back(cjk_font(cjk));
        if (!cjk.empty() && extra.fallbacks.front().file.empty()) state.SkipWithError("no CJK font installed");
        add_ui_fonts(atlas, inter(), 1.0f, extra);
        unsigned char* pixels = nullptr;
        atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
        benchmark::DoNotOptimize(pixels);
    }
    state.counters["atlas_width"] = width;
    state.counters["atlas_height"] = height;
    state.counters["texture_bytes"] = static_cast<double>(width) * height * 4;
}

void BM_AtlasUiFontOnly(benchmark::State& state) { build(state, {}, false); }
BENCHMARK(BM_AtlasUiFontOnly)->Unit(benchmark::kMillisecond);

// 张伟 / 文件 / 김민준 / データ: a path and two names, 12 characters.
void BM_AtlasWithCjkNames(benchmark::State& state) {
    build(state, {0x5F20, 0x4F1F, 0x6587, 0x4EF6, 0xAE40, 0xBBFC, 0xC900, 0x30C7, 0x30FC, 0x30BF, 0x6570, 0x636E}, true);
}
BENCHMARK(BM_AtlasWithCjkNames)->Unit(benchmark::kMillisecond);

void BM_AtlasWithCommonHan(benchmark::State& state) {
    std::vector<ImWchar> han;
    ImFontAtlas ranges;
    for (const ImWchar* r = ranges.GetGlyphRangesChineseSimplifiedCommon(); r[0] != 0; r += 2) {
        for (unsigned c = r[0]; c <= r[1]; ++c) {
            if (c >= 0x4E00) han.push_back(static_cast<ImWchar>(c));
        }
    }
    build(state, han, true);
}
BENCHMARK(BM_AtlasWithCommonHan)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kova
BENCHMARK_MAIN();
