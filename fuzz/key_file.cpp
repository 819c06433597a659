// Writes arbitrary bytes as kova.key into a temporary data folder and loads the key.
// The account is a temporary one as well: XDG_CONFIG_HOME points at a folder holding a
// fixed account key, so protected key files in the seed corpus unwrap (for the user
// id they were made under). Checks, beyond crashes and sanitizer reports: a loaded
// key is what the file holds, the file is rewritten only when it held a key in the
// clear, and every failure leaves the file as it was.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/platform.hpp"
#include "protect/protect.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMagic = "KOVA-DPAPI1";
constexpr std::string_view kUnlock = "unlock encryption key for this Linux account: Linux data protection failed: ";

fs::path g_root;
fs::path g_data_dir;

[[noreturn]] void broken(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::abort();
}

void write_file(const fs::path& path, const std::uint8_t* data, std::size_t size) {
    int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) broken("cannot write " + path.string());
    for (std::size_t done = 0; done < size;) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) broken("cannot write " + path.string());
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

kova::Bytes read_file(const fs::path& path) {
    kova::Bytes content;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) broken("cannot read " + path.string());
    std::uint8_t buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) content.insert(content.end(), buffer, buffer + n);
    ::close(fd);
    return content;
}

void remove_root() {
    std::error_code ignored;
    fs::remove_all(g_root, ignored);
}

bool has_magic(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= kMagic.size() && std::memcmp(bytes.data(), kMagic.data(), kMagic.size()) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern = (fs::temp_directory_path() / "kova-fuzz-key-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) broken("cannot make a temporary folder");
    g_root = pattern;
    std::atexit(remove_root);

    fs::path config = g_root / "config";
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ::setenv("HOME", (g_root / "home").c_str(), 1);
    // No session bus: the account key stays in its file, never in the desktop's keyring.
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::setenv("XDG_RUNTIME_DIR", g_root.c_str(), 1);
    fs::create_directories(config / "KOVA");
    ::chmod((config / "KOVA").c_str(), 0700);
    std::uint8_t account_key[32];
    for (int i = 0; i < 32; ++i) account_key[i] = static_cast<std::uint8_t>(i);
    write_file(config / "KOVA" / "account-key", account_key, sizeof account_key);

    g_data_dir = g_root / "data" / "KOVA";
    fs::create_directories(g_data_dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> input(data, size);
    const fs::path key_file = g_data_dir / "kova.key";
    write_file(key_file, data, size);

    auto key = kova::load_or_create_key(g_data_dir);
    kova::Bytes after = read_file(key_file);
    bool magic = has_magic(input);
    bool same_file = std::equal(after.begin(), after.end(), input.begin(), input.end());

    if (!key) {
        std::string text = key.error().text();
        if (!same_file) broken("a failed load changed the key file: " + text);
        if (!magic && text != "encryption key has invalid length") broken("unexpected error for a plain file: " + text);
        if (magic && text != "encryption key has invalid length" && !text.starts_with(kUnlock)) {
            broken("unexpected error for a protected file: " + text);
        }
        return 0;
    }

    if (!magic && (size != 32 || !std::equal(key->begin(), key->end(), input.begin()))) {
        broken("a plain key file gave a key other than its bytes");
    }
    if (magic && !same_file) broken("a protected key file was rewritten");
    if (!has_magic(after)) broken("the key file is not protected after loading");
    auto unwrapped = kova::platform::unprotect_for_account(std::span(after).subspan(kMagic.size()));
    if (!unwrapped || !std::equal(unwrapped->begin(), unwrapped->end(), key->begin(), key->end())) {
        broken("the key file does not hold the loaded key");
    }
    return 0;
}
