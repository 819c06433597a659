// Data compiled into the program at build time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kova {

// The UI font file (OpenType), as read from disk by kova_embed.
extern const unsigned char embedded_font[];
extern const std::size_t embedded_font_size;

// The window icon: 256 × 256 RGBA8, rows top to bottom (262,144 bytes), drawn by
// kova_make_icon.
extern const unsigned char embedded_icon[];
extern const std::size_t embedded_icon_size;

inline constexpr int kIconSide = 256;

inline std::span<const std::uint8_t> embedded_font_bytes() {
    return {reinterpret_cast<const std::uint8_t*>(embedded_font), embedded_font_size};
}
inline std::span<const std::uint8_t> embedded_icon_bytes() {
    return {reinterpret_cast<const std::uint8_t*>(embedded_icon), embedded_icon_size};
}

}  // namespace kova
