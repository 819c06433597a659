// Test helpers for the file system: a temporary folder, a home folder standing in for
// a user account, and small file readers and writers. The environment, the umask and
// file modes of Linux are in temp_folder_linux.hpp; the system-specific parts live in
// tests/support/*_<system>.cpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace kova::test {

// A fresh folder under the system's temporary folder, named `prefix` + random
// characters. When it cannot be made, it throws with the reason, which fails the test.
std::filesystem::path make_temp_folder(const std::string& prefix);

// A fresh folder under the system's temporary folder, removed with its contents.
struct TempDir {
    std::filesystem::path path = make_temp_folder("kova-test-");

    TempDir() = default;
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::filesystem::path operator/(const std::string& name) const { return path / name; }
};

// The program's per-user folders pointed into a temporary folder for the scope, so
// that its data, key and state folders all live there: HOME and the XDG folders on
// Linux; on Windows the user's LocalAppData and RoamingAppData shell folders, through
// a folder whose name has non-ASCII letters.
struct TempHome {
    TempDir root;
    std::vector<std::function<void()>> restore;  // run in reverse order at the end

    TempHome();
    ~TempHome() {
        for (auto step = restore.rbegin(); step != restore.rend(); ++step) (*step)();
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    // The folder start_up uses in this home.
    std::filesystem::path data_dir() const { return base() / "data" / "KOVA"; }
    // Where the account key lives in this home (Linux).
    std::filesystem::path account_key() const { return base() / "config" / "KOVA" / "account-key"; }
    // The folder inside `root` that stands for the account's home.
    std::filesystem::path base() const;
};

inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
    write_bytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

}  // namespace kova::test
