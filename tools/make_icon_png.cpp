// kova_make_icon_png <theme-folder> <icon-name> <side>...
//
// Draws the program's icon at each side and writes it as
//   <theme-folder>/<side>x<side>/apps/<icon-name>.png
// (RGBA, 8 bits per channel), the layout of a freedesktop icon theme such as hicolor.
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "generated_source.hpp"
#include "icon_drawing.hpp"
#include "png_bytes.hpp"

namespace {

constexpr int kLargestSide = 1024;

bool parse_side(std::string_view text, int& side) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), side);
    return ec == std::errc() && end == text.data() + text.size() && side >= 1 && side <= kLargestSide;
}

// Writes one side of the icon whole (a temporary file, then a rename); false after
// printing why when it cannot.
bool write_icon_png(const std::filesystem::path& theme, const std::string& name, int side) {
    const std::string size = std::to_string(side) + "x" + std::to_string(side);
    const std::filesystem::path folder = theme / size / "apps";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        std::fprintf(stderr, "kova_make_icon_png: cannot create %s: %s\n", folder.c_str(), ec.message().c_str());
        return false;
    }
    const std::string png = kova::tools::png_bytes(kova::tools::draw_icon(side), side, "kova_make_icon_png");
    if (png.empty()) return false;
    return kova::tools::write_generated_file("kova_make_icon_png", (folder / (name + ".png")).string(), png) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: kova_make_icon_png <theme-folder> <icon-name> <side>...\n");
        return 2;
    }
    for (int i = 3; i < argc; ++i) {
        int side = 0;
        if (!parse_side(argv[i], side)) {
            std::fprintf(stderr, "kova_make_icon_png: side %s is not a whole number from 1 to %d\n", argv[i], kLargestSide);
            return 2;
        }
        if (!write_icon_png(argv[1], argv[2], side)) return 1;
    }
    return 0;
}
