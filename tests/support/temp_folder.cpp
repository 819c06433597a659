/*
 * Draws random names under the system's temporary folder until one is new, creates that folder and
 * returns its path, throwing when the base is unavailable or creation fails.
 */
#include "support/temp_folder.hpp"

#include <array>
#include <stdexcept>
#include <system_error>

#include "common/path_text.hpp"
#include "platform/platform.hpp"

namespace kova::test {

std::filesystem::path make_temp_folder(const std::string& prefix) {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) throw std::runtime_error("no temporary folder: " + ec.message());
    for (;;) {
        std::array<std::uint8_t, 8> bytes{};
        platform::fill_random(bytes);
        std::string name = prefix;
        for (std::uint8_t b : bytes) name += kAlphabet[b % 36];
        const std::filesystem::path folder = base / path_from_text(name);
        // With no error, false means a folder of that name already exists, so the loop draws again
        // instead of sharing it.
        if (std::filesystem::create_directory(folder, ec)) return folder;
        if (ec) throw std::runtime_error("cannot make a temporary folder in " + path_text(base) + ": " + ec.message());
    }
}

}  // namespace kova::test
