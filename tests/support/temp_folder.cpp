#include <system_error>

#include "common/path_text.hpp"
#include "platform/platform.hpp"
#include "support/test_env.hpp"

namespace kova::test {

std::filesystem::path make_temp_folder(const std::string& prefix) {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (;;) {
        std::array<std::uint8_t, 8> bytes{};
        platform::fill_random(bytes);
        std::string name = prefix;
        for (std::uint8_t b : bytes) name += kAlphabet[b % 36];
        std::error_code ec;
        std::filesystem::path folder = base / path_from_text(name);
        if (std::filesystem::create_directory(folder, ec)) return folder;
        if (ec) throw std::filesystem::filesystem_error("make a temporary folder", folder, ec);
    }
}

TempHome::~TempHome() {
    for (auto step = restore.rbegin(); step != restore.rend(); ++step) (*step)();
    std::error_code ec;
    std::filesystem::permissions(root, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(root, ec);
}

}  // namespace kova::test
