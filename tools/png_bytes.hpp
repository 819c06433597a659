// The icon's pixels as a PNG file's bytes (RGBA, 8 bits per channel), for the tools
// that write the icon as PNG files and inside the Windows icon file.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include <png.h>

namespace kova::tools {

// PNG bytes of side × side RGBA8 pixels (rows top to bottom); empty after printing why
// when libpng cannot encode them.
inline std::string png_bytes(const std::vector<unsigned char>& rgba, int side, const char* tool) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(side);
    image.height = static_cast<png_uint_32>(side);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr)) {
        std::fprintf(stderr, "%s: cannot encode a %d-pixel PNG: %s\n", tool, side, image.message);
        return {};
    }
    std::string out(size, '\0');
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr)) {
        std::fprintf(stderr, "%s: cannot encode a %d-pixel PNG: %s\n", tool, side, image.message);
        return {};
    }
    out.resize(size);
    return out;
}

}  // namespace kova::tools
