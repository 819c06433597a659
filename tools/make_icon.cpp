// kova_make_icon <output.cpp>
//
// Draws the window icon and writes it as a C++ source file defining
//   kova::embedded_icon[] (256 × 256 RGBA8, rows top to bottom, then one zero byte) and
//   kova::embedded_icon_size (262,144).
#include <cstdio>

#include "generated_source.hpp"
#include "icon_drawing.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kova_make_icon <output.cpp>\n");
        return 2;
    }
    const kova::tools::QualifiedName name{{"kova"}, "embedded_icon"};
    const auto pixels = kova::tools::draw_icon(kova::tools::kIconDesignSide);
    return kova::tools::write_generated_file("kova_make_icon", argv[1],
                                             kova::tools::byte_array_source("kova_make_icon", name, pixels));
}
