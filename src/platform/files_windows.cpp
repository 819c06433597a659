// Windows file primitives over the UTF-16 file API. Files and folders are made in the
// user's own application-data folders, whose access list (the account, SYSTEM and
// the administrators) they inherit; nothing here widens or narrows it.

#include "platform/files.hpp"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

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

// Opens an existing file for reading. Reading never waits: a named pipe or a device in
// the file's place is refused as not a regular file.
Result<std::vector<std::uint8_t>> read_regular_file(const std::filesystem::path& path, std::size_t max_size) {
    Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid()) return last_error();
    if (GetFileType(file.handle) != FILE_TYPE_DISK) return fail("not a regular file");
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.handle, &info)) return last_error();
    // A folder reads as the system reports it when asked to read a folder.
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return fail(os_error(ERROR_ACCESS_DENIED));

    std::vector<std::uint8_t> content;
    std::uint8_t buffer[4096];
    std::span<std::uint8_t> buffer_view(buffer);
    WipeOnExit<std::span<std::uint8_t>> wipe_buffer{buffer_view};
    auto refuse = [&content](Error error) {
        wipe_secret(content.data(), content.size());
        return fail(std::move(error));
    };
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(file.handle, buffer, sizeof buffer, &n, nullptr)) return refuse(os_error(static_cast<int>(GetLastError())));
        if (n == 0) return content;
        if (n > max_size - content.size()) {
            return refuse(Error::of("file is larger than " + std::to_string(max_size) + " bytes"));
        }
        content.insert(content.end(), buffer, buffer + n);
    }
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

FileHandle::FileHandle(FileHandle&& other) noexcept : fd(std::exchange(other.fd, -1)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        if (fd >= 0) _close(fd);
        fd = std::exchange(other.fd, -1);
    }
    return *this;
}

FileHandle::~FileHandle() {
    if (fd >= 0) _close(fd);
}

int FileHandle::close_now() {
    int rc = _close(fd);
    fd = -1;
    return rc;
}

Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path, std::size_t max_size) {
    return read_regular_file(path, max_size);
}

// The file inherits the account-only access of the folder it is in; nothing to tighten.
Result<std::vector<std::uint8_t>> read_private_file(const std::filesystem::path& path, std::size_t max_size) {
    return read_regular_file(path, max_size);
}

Result<void> write_all(int fd, std::span<const std::uint8_t> data) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE) return fail(os_error(ERROR_INVALID_HANDLE));
    return write_handle(handle, data);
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

Result<void> write_private_file(const std::filesystem::path& path, const std::filesystem::path& temp_path,
                                std::span<const std::uint8_t> content) {
    Handle temp(CreateFileW(temp_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!temp.valid()) return last_error();
    auto abandon = [&temp, &temp_path](Error error) {
        if (temp.valid()) CloseHandle(temp.release());
        DeleteFileW(temp_path.c_str());
        return fail(std::move(error));
    };
    if (auto written = write_handle(temp.handle, content); !written) return abandon(std::move(written.error()));
    if (auto closed = flush_and_close(temp.release()); !closed) return abandon(std::move(closed.error()));
    // Write-through: the new name is on disk when the call returns.
    if (!MoveFileExW(temp_path.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return abandon(os_error(static_cast<int>(GetLastError())));
    }
    return {};
}

// Renames are written through (MOVEFILE_WRITE_THROUGH); there is no folder to flush.
Result<void> sync_folder(const std::filesystem::path&) { return {}; }

// An exclusive lock on the whole file, without waiting; the system drops it when the
// handle is closed or the process ends.
Result<std::optional<FileHandle>> lock_file(const std::filesystem::path& path) {
    Handle file(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return last_error();
    OVERLAPPED whole{};
    if (!LockFileEx(file.handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
        if (GetLastError() == ERROR_LOCK_VIOLATION) return std::optional<FileHandle>{};
        return last_error();
    }
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(file.handle), _O_RDWR);
    if (fd < 0) return fail(os_error(ERROR_TOO_MANY_OPEN_FILES));
    file.release();  // the descriptor owns the handle now
    return std::optional<FileHandle>(FileHandle(fd));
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

OutputFile::~OutputFile() {
    if (handle != -1) CloseHandle(reinterpret_cast<HANDLE>(handle));
    if (!path.empty()) DeleteFileW(path.c_str());
}

Result<void> OutputFile::write(std::span<const std::uint8_t> data) {
    return write_handle(reinterpret_cast<HANDLE>(handle), data);
}

Result<void> OutputFile::finish() { return flush_and_close(reinterpret_cast<HANDLE>(std::exchange(handle, -1))); }

Result<void> OutputFile::rename_to(const std::filesystem::path& target) {
    if (!MoveFileExW(path.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return last_error();
    path.clear();
    return {};
}

}  // namespace kova::platform
