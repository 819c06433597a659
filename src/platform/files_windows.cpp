// Windows file primitives over the UTF-16 file API. Files and folders are made in the
// user's own application-data folders, whose access list (the account, SYSTEM and
// the administrators) they inherit; nothing here widens or narrows it.

#include "platform/files.hpp"

#include <windows.h>

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "platform/crypto.hpp"
#include "platform/platform.hpp"

namespace kova::platform {

namespace {

constexpr int kUniqueNameAttempts = 100;
constexpr DWORD kMaxPiece = std::numeric_limits<DWORD>::max();

std::unexpected<Error> last_error() { return fail(os_error(static_cast<int>(GetLastError()))); }

// A handle closed on scope exit unless released.
struct Handle {
    HANDLE handle;
    explicit Handle(HANDLE h) : handle(h) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (valid()) CloseHandle(handle);
    }
    bool valid() const { return handle != INVALID_HANDLE_VALUE; }
    HANDLE release() { return std::exchange(handle, INVALID_HANDLE_VALUE); }
};

bool is_folder(const std::filesystem::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

Result<void> write_handle(HANDLE file, std::span<const std::uint8_t> data) {
    while (!data.empty()) {
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(data.size(), kMaxPiece));
        DWORD written = 0;
        if (!WriteFile(file, data.data(), piece, &written, nullptr)) return last_error();
        data = data.subspan(written);
    }
    return {};
}

// Forces the content to disk, then closes; the first failure.
Result<void> flush_and_close(HANDLE file) {
    const bool flushed = FlushFileBuffers(file);
    const DWORD flush_error = GetLastError();
    const bool closed = CloseHandle(file);
    if (!flushed) return fail(os_error(static_cast<int>(flush_error)));
    if (!closed) return last_error();
    return {};
}

// Six random letters and digits for a unique file name.
std::wstring random_suffix() {
    static constexpr wchar_t kAlphabet[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
    std::array<std::uint8_t, 6> bytes{};
    fill_random(bytes);
    std::wstring suffix;
    for (std::uint8_t b : bytes) suffix += kAlphabet[b % 36];
    return suffix;
}

}  // namespace

Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path) {
    Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return last_error();
    std::vector<std::uint8_t> content;
    std::uint8_t buffer[4096];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(file.handle, buffer, sizeof buffer, &n, nullptr)) {
            const DWORD err = GetLastError();
            wipe_secret(content.data(), content.size());
            wipe_secret(buffer, sizeof buffer);
            return fail(os_error(static_cast<int>(err)));
        }
        if (n == 0) break;
        content.insert(content.end(), buffer, buffer + n);
    }
    wipe_secret(buffer, sizeof buffer);
    return content;
}

Result<bool> file_exists(const std::filesystem::path& path) {
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    const DWORD err = GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return false;
    return fail(os_error(static_cast<int>(err)));
}

Result<void> create_private_folder(const std::filesystem::path& folder) {
    if (CreateDirectoryW(folder.c_str(), nullptr)) return {};
    const DWORD err = GetLastError();
    // A drive or a folder that is already there (the system answers either with
    // "already exists" or, for a drive, "access denied").
    if (is_folder(folder)) return {};
    return fail(os_error(static_cast<int>(err)));
}

Result<void> make_private_folders(const std::filesystem::path& folder) {
    std::filesystem::path partial;
    for (const auto& part : folder) {
        partial /= part;
        if (auto made = create_private_folder(partial); !made) return made;
    }
    return {};
}

// New files inherit the private access list of the folder they are made in.
void prepare_private_file(const std::filesystem::path&) {}
void make_file_private(const std::filesystem::path&) {}

Result<void> write_private_file(const std::filesystem::path& path, std::span<const std::uint8_t> content) {
    Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return last_error();
    if (auto written = write_handle(file.handle, content); !written) return written;
    return flush_and_close(file.release());
}

Result<void> replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return last_error();
    return {};
}

Result<OutputFile> OutputFile::create_unique(const std::filesystem::path& folder, std::string_view prefix) {
    for (int attempt = 0; attempt < kUniqueNameAttempts; ++attempt) {
        std::wstring leaf(prefix.begin(), prefix.end());  // the prefixes are ASCII
        leaf.append(random_suffix());
        std::filesystem::path name = folder / leaf;
        HANDLE handle = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS) continue;
            return last_error();
        }
        OutputFile file;
        file.path = std::move(name);
        file.handle = reinterpret_cast<std::intptr_t>(handle);
        return file;
    }
    return fail(os_error(ERROR_FILE_EXISTS));
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : path(std::exchange(other.path, {})), handle(std::exchange(other.handle, -1)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        OutputFile old(std::move(*this));
        path = std::exchange(other.path, {});
        handle = std::exchange(other.handle, -1);
    }
    return *this;
}

OutputFile::~OutputFile() {
    if (handle != -1) CloseHandle(reinterpret_cast<HANDLE>(handle));
    if (!path.empty()) DeleteFileW(path.c_str());
}

Result<void> OutputFile::write(std::span<const std::uint8_t> data) {
    return write_handle(reinterpret_cast<HANDLE>(handle), data);
}

Result<void> OutputFile::finish() { return flush_and_close(reinterpret_cast<HANDLE>(std::exchange(handle, -1))); }

Result<void> OutputFile::rename_to(const std::filesystem::path& target) {
    if (auto renamed = replace_file(path, target); !renamed) return renamed;
    path.clear();
    return {};
}

}  // namespace kova::platform
