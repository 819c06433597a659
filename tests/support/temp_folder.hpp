// Test helpers for the file system: a temporary folder, a home folder standing in for
// a user account, environment variables and the umask set for a scope, and small
// file readers and writers.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kova::test {

// A fresh folder under the system's temporary folder, removed with its contents. When
// it cannot be made, the constructor throws with the reason, which fails the test.
struct TempDir {
    std::filesystem::path path;

    TempDir() {
        std::error_code ec;
        const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
        if (ec) throw std::runtime_error("no temporary folder: " + ec.message());
        std::string pattern = (base / "kova-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a temporary folder in " + base.string() + ": " +
                                     std::strerror(errno));
        }
        path = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::filesystem::path operator/(const std::string& name) const { return path / name; }
};

// Sets (or, with nothing, unsets) an environment variable for the scope.
struct ScopedEnv {
    std::string name;
    std::optional<std::string> old;

    ScopedEnv(const char* variable, std::optional<std::string> value) : name(variable) {
        if (const char* before = std::getenv(variable)) old = before;
        if (value) {
            ::setenv(variable, value->c_str(), 1);
        } else {
            ::unsetenv(variable);
        }
    }
    ~ScopedEnv() {
        if (old) {
            ::setenv(name.c_str(), old->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
};

// Sets the process umask for the scope.
struct ScopedUmask {
    mode_t saved;
    explicit ScopedUmask(mode_t mask) : saved(::umask(mask)) {}
    ~ScopedUmask() { ::umask(saved); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;
};

// HOME and the XDG folders pointed into a temporary folder for the scope, so that the
// program's data, key and state folders all live there.
struct TempHome {
    TempDir root;
    ScopedEnv home{"HOME", root.path.string()};
    ScopedEnv data{"XDG_DATA_HOME", (root.path / "data").string()};
    ScopedEnv config{"XDG_CONFIG_HOME", (root.path / "config").string()};
    ScopedEnv state{"XDG_STATE_HOME", (root.path / "state").string()};

    // The folder App::make_new uses in this home.
    std::filesystem::path data_dir() const { return root.path / "data" / "KOVA"; }
    // Where the account key lives in this home.
    std::filesystem::path account_key() const { return root.path / "config" / "KOVA" / "account-key"; }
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

// The permission bits of a file or folder (0 when it does not exist).
inline mode_t mode_of(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

}  // namespace kova::test
