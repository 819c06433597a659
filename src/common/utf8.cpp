/*
 * Decodes by letting the lead byte fix the sequence length and the range of the second byte, then
 * checking the bytes that follow; validation repeats this from the front until a decode fails.
 */
#include "common/utf8.hpp"

namespace kova {

namespace {

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

std::size_t decode_utf8(std::string_view text, char32_t& cp) {
    const auto b0 = static_cast<unsigned char>(text[0]);
    cp = kNotACodePoint;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        if (b0 == 0xE0) lo = 0xA0;
        // ED A0 80 would give the surrogate U+D800, so after ED the second byte stops at 9F.
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 1;
    }
    if (text.size() < len) return 1;
    const auto b1 = static_cast<unsigned char>(text[1]);
    if (b1 < lo || b1 > hi) return 1;
    // The mask keeps the lead byte's payload: for E2 82 AC it is 0x0F, and value goes 2, 0x82,
    // 0x20AC.
    char32_t value = b0 & (0x7F >> len);
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (!is_continuation(b)) return 1;
        value = (value << 6) | (b & 0x3F);
    }
    cp = value;
    return len;
}

bool is_valid_utf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        char32_t cp;
        at += decode_utf8(text.substr(at), cp);
        if (cp == kNotACodePoint) return false;
    }
    return true;
}

}  // namespace kova
