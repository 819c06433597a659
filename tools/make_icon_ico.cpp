// kova_make_icon_ico <output.ico>
//
// Draws the program's icon at the sizes Windows shows (16, 20, 24, 32, 40, 48, 64 and
// 256 pixels: the shell's small and large icons at 100 % to 200 % scaling, and the
// jumbo view) and writes them as one icon file for the program's resources. The
// sizes up to 64 pixels are 32-bit bitmaps with an alpha channel and a transparency
// mask; the 256-pixel image is stored as PNG, as Windows expects for that size.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "generated_source.hpp"
#include "icon_drawing.hpp"
#include "png_bytes.hpp"

namespace {

constexpr int kSides[] = {16, 20, 24, 32, 40, 48, 64, 256};
constexpr int kSmallestPngSide = 256;
constexpr std::uint32_t kDirectorySize = 6, kEntrySize = 16, kBitmapHeaderSize = 40;

void put16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// One image as an icon file stores it without a file header: a BITMAPINFOHEADER whose
// height counts the colour rows and the mask rows, the BGRA rows bottom to top, then
// the one-bit mask (set where the icon is fully transparent), each mask row padded to
// four bytes.
std::string icon_bitmap(const std::vector<unsigned char>& rgba, int side) {
    const std::uint32_t mask_row = ((static_cast<std::uint32_t>(side) + 31) / 32) * 4;
    const std::uint32_t pixels_size = static_cast<std::uint32_t>(side * side * 4);
    std::string out;
    put32(out, kBitmapHeaderSize);
    put32(out, static_cast<std::uint32_t>(side));
    put32(out, static_cast<std::uint32_t>(side * 2));
    put16(out, 1);   // planes
    put16(out, 32);  // bits per pixel
    put32(out, 0);   // uncompressed
    put32(out, pixels_size + mask_row * static_cast<std::uint32_t>(side));
    for (int i = 0; i < 4; ++i) put32(out, 0);  // resolution and palette: unused
    for (int row = side - 1; row >= 0; --row) {
        for (int col = 0; col < side; ++col) {
            const unsigned char* p = &rgba[(static_cast<std::size_t>(row) * side + col) * 4];
            out += static_cast<char>(p[2]);
            out += static_cast<char>(p[1]);
            out += static_cast<char>(p[0]);
            out += static_cast<char>(p[3]);
        }
    }
    for (int row = side - 1; row >= 0; --row) {
        std::string bits(mask_row, '\0');
        for (int col = 0; col < side; ++col) {
            if (rgba[(static_cast<std::size_t>(row) * side + col) * 4 + 3] == 0) {
                bits[col / 8] = static_cast<char>(bits[col / 8] | (0x80 >> (col % 8)));
            }
        }
        out += bits;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kova_make_icon_ico <output.ico>\n");
        return 2;
    }
    std::vector<std::string> images;
    for (int side : kSides) {
        const auto rgba = kova::tools::draw_icon(side);
        images.push_back(side >= kSmallestPngSide ? kova::tools::png_bytes(rgba, side, "kova_make_icon_ico")
                                                  : icon_bitmap(rgba, side));
        if (images.back().empty()) return 1;
    }
    // The directory: a header, one entry per image (a side of 256 is written as 0),
    // then the images in the same order.
    std::string file;
    put16(file, 0);
    put16(file, 1);  // an icon, not a cursor
    put16(file, static_cast<std::uint32_t>(images.size()));
    std::uint32_t offset = kDirectorySize + kEntrySize * static_cast<std::uint32_t>(images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        const auto side = static_cast<std::uint32_t>(kSides[i] % 256);
        file += static_cast<char>(side);
        file += static_cast<char>(side);
        put16(file, 0);  // no palette, reserved
        put16(file, 1);  // planes
        put16(file, 32);
        put32(file, static_cast<std::uint32_t>(images[i].size()));
        put32(file, offset);
        offset += static_cast<std::uint32_t>(images[i].size());
    }
    for (const auto& image : images) file += image;
    return kova::tools::write_generated_file("kova_make_icon_ico", argv[1], file);
}
