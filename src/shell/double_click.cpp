// Reading an XSETTINGS block: a header (byte order, serial, count) and settings of
// three types (integer, string, colour), each with its name padded to four bytes.
#include "shell/double_click.hpp"

#include <bit>

namespace kova {

namespace {

enum class SettingType : std::uint8_t { Integer = 0, String = 1, Colour = 2 };

// A reader over the block in its own byte order; every read fails once past its end.
struct Reader {
    std::span<const std::uint8_t> bytes;
    bool big_endian = false;
    std::size_t at = 0;

    bool has(std::size_t n) const { return n <= bytes.size() && at <= bytes.size() - n; }
    std::optional<std::uint32_t> number(std::size_t width) {
        if (!has(width)) return std::nullopt;
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < width; ++i) {
            const std::uint32_t byte = bytes[at + (big_endian ? i : width - 1 - i)];
            value = (value << 8) | byte;
        }
        at += width;
        return value;
    }
    bool skip(std::size_t n) {
        if (!has(n)) return false;
        at += n;
        return true;
    }
};

std::size_t padded(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

}  // namespace

std::optional<std::int32_t> xsettings_integer(std::span<const std::uint8_t> block, std::string_view name) {
    if (block.size() < 12 || block[0] > 1) return std::nullopt;
    Reader in{block, block[0] == 1, 4};
    if (!in.skip(4)) return std::nullopt;  // the serial
    const auto count = in.number(4);
    if (!count) return std::nullopt;
    for (std::uint32_t i = 0; i < *count; ++i) {
        const auto type = in.number(1);
        if (!type || !in.skip(1)) return std::nullopt;
        const auto name_length = in.number(2);
        if (!name_length || !in.has(*name_length)) return std::nullopt;
        const std::string_view setting(reinterpret_cast<const char*>(block.data() + in.at), *name_length);
        if (!in.skip(padded(*name_length)) || !in.skip(4)) return std::nullopt;  // the name, the last-change serial
        switch (static_cast<SettingType>(*type)) {
            case SettingType::Integer: {
                const auto value = in.number(4);
                if (!value) return std::nullopt;
                if (setting == name) return std::bit_cast<std::int32_t>(*value);
                break;
            }
            case SettingType::String: {
                const auto length = in.number(4);
                if (!length || !in.skip(padded(*length))) return std::nullopt;
                break;
            }
            case SettingType::Colour:
                if (!in.skip(8)) return std::nullopt;
                break;
            default:
                return std::nullopt;  // the sizes of an unknown type are unknown
        }
    }
    return std::nullopt;
}

}  // namespace kova
