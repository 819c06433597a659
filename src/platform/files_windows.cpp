// The file primitives on Windows handles, through the UTF-16 file API. Files and
// folders are made in the user's own application-data folders, whose access list (the
// account, SYSTEM and the administrators) they inherit; nothing here widens or narrows
// it, so "owner-only" holds by inheritance and there are no modes to set.
#include "platform/files.hpp"

#include <windows.h>

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <utility>

#include "common/path_text.hpp"
#include "platform/crypto.hpp"
#include "platform/platform.hpp"

namespace kova::platform {

namespace {

constexpr int kUniqueNameAttempts = 100;
constexpr DWORD kMaxPiece = std::numeric_limits<DWORD>::max();
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::unexpected<Error> os_failure() { return fail(os_error(static_cast<int>(GetLastError()))); }

// A handle closed on scope exit unless released.
struct Handle {
    HANDLE handle = INVALID_HANDLE_VALUE;
    explicit Handle(HANDLE h) : handle(h) {}
    Handle(Handle&& other) noexcept : handle(std::exchange(other.handle, INVALID_HANDLE_VALUE)) {}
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

Result<void> write_all(HANDLE file, std::span<const std::uint8_t> data) {
    while (!data.empty()) {
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(data.size(), kMaxPiece));
        DWORD written = 0;
        if (!WriteFile(file, data.data(), piece, &written, nullptr)) return os_failure();
        data = data.subspan(written);
    }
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

HANDLE create_for_writing(const std::filesystem::path& path, DWORD disposition) {
    return CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

struct ReadableFile::Open {
    Handle file;
};
void ReadableFile::Close::operator()(Open* open) const { delete open; }

struct FileLock::Held {
    Handle folder;  // open without delete sharing: the folder cannot be removed or renamed while held
    Handle file;
};
void FileLock::Release::operator()(Held* held) const { delete held; }

struct StagedFile::Open {
    Handle file;
    std::filesystem::path temp_path;
};
void StagedFile::Discard::operator()(Open* open) const {
    if (open->file.valid()) CloseHandle(open->file.release());
    if (!open->temp_path.empty()) DeleteFileW(open->temp_path.c_str());
    delete open;
}

// Opening never waits: a device or pipe answers at once and is refused by its facts.
Result<std::optional<ReadableFile>> open_to_read(const std::filesystem::path& path, bool missing_folder_counts,
                                                 Links links) {
    // FILE_FLAG_OPEN_REPARSE_POINT: a link in the file's place is opened itself, and refused.
    const DWORD no_follow = links == Links::Refuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0;
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS | no_follow, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD err = GetLastError();
        if (err == ERROR_FILE_NOT_FOUND || (missing_folder_counts && err == ERROR_PATH_NOT_FOUND)) {
            return std::optional<ReadableFile>{};
        }
        return fail(os_error(static_cast<int>(err)));
    }
    ReadableFile file;
    file.open.reset(new ReadableFile::Open{Handle(handle)});
    BY_HANDLE_FILE_INFORMATION info{};
    if (no_follow && GetFileInformationByHandle(handle, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        return fail(Error::of(std::string(kLinkRefused), ErrorKind::refused));
    }
    return std::optional<ReadableFile>(std::move(file));
}

// Owner and privacy hold by the folder's inherited access list (see the top).
Result<FileFacts> file_facts(const ReadableFile& file) {
    const HANDLE handle = file.open->file.handle;
    FileFacts facts;
    facts.owned_by_user = true;
    facts.private_to_user = true;
    if (GetFileType(handle) != FILE_TYPE_DISK) return facts;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) return os_failure();
    facts.folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    facts.regular = !facts.folder;
    facts.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    return facts;
}

Result<std::vector<std::uint8_t>> read_rest(ReadableFile& file, std::size_t max_size) {
    std::vector<std::uint8_t> content;
    std::array<std::uint8_t, 4096> buffer;
    WipeOnExit<decltype(buffer)> wipe_buffer{buffer};
    auto refuse = [&content](Error error) {
        wipe_secret(content.data(), content.size());
        return fail(std::move(error));
    };
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(file.open->file.handle, buffer.data(), buffer.size(), &n, nullptr)) {
            return refuse(os_error(static_cast<int>(GetLastError())));
        }
        if (n == 0) return content;
        if (n > max_size - content.size()) {
            return refuse(Error::of("file is larger than " + std::to_string(max_size) + " bytes"));
        }
        content.insert(content.end(), buffer.begin(), buffer.begin() + n);
    }
}

Result<std::vector<std::uint8_t>> read_regular(ReadableFile& file, std::size_t max_size, Privacy) {
    auto facts = file_facts(file);
    if (!facts) return fail(std::move(facts.error()));
    // A folder reads as the system reports reading a folder.
    if (facts->folder) return fail(os_error(ERROR_ACCESS_DENIED));
    if (!facts->regular) return fail("not a regular file");
    return read_rest(file, max_size);
}

namespace {

Result<std::vector<std::uint8_t>> read_existing(const std::filesystem::path& path, std::size_t max_size, Links links) {
    auto opened = open_to_read(path, /*missing_folder_counts=*/false, links);
    if (!opened) return fail(std::move(opened.error()));
    if (!*opened) return fail(os_error(ERROR_FILE_NOT_FOUND));
    return read_regular(**opened, max_size, Privacy::AsItIs);
}

}  // namespace

Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path, std::size_t max_size, Links links) {
    return read_existing(path, max_size, links);
}

Result<std::vector<std::uint8_t>> read_private_file(const std::filesystem::path& path, std::size_t max_size) {
    return read_existing(path, max_size, Links::Refuse);
}

Result<void> make_private_folder(const std::filesystem::path& folder) {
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
        if (auto made = make_private_folder(partial); !made) return made;
    }
    return {};
}

void tighten_folder(const std::filesystem::path&) {}
void keep_file_private(const std::filesystem::path&) {}
bool prepare_private_file(const std::filesystem::path& path) {
    // Created here so that a failed open knows the empty file is its own to remove.
    Handle created(CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                               nullptr));
    return created.valid();
}

bool is_read_only(const std::filesystem::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
           (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

Result<std::filesystem::path> real_folder(const std::filesystem::path& folder) {
    // FILE_FLAG_BACKUP_SEMANTICS opens a folder; the final path resolves every link
    // and junction on the way.
    Handle opened(CreateFileW(folder.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                              nullptr));
    if (!opened.valid()) return os_failure();
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(opened.handle, &info)) return os_failure();
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return fail(os_error(ERROR_DIRECTORY));
    std::wstring resolved(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFinalPathNameByHandleW(opened.handle, resolved.data(),
                                                       static_cast<DWORD>(resolved.size()), FILE_NAME_NORMALIZED);
        if (length == 0) return os_failure();
        if (length < resolved.size()) {
            resolved.resize(length);
            break;
        }
        resolved.assign(length + 1, L'\0');
    }
    // "\\?\C:\…" and "\\?\UNC\server\…": the plain forms name the same folder.
    constexpr std::wstring_view kUnc = L"\\\\?\\UNC\\", kLocal = L"\\\\?\\";
    if (resolved.starts_with(kUnc)) return std::filesystem::path(L"\\\\" + resolved.substr(kUnc.size()));
    if (resolved.starts_with(kLocal)) return std::filesystem::path(resolved.substr(kLocal.size()));
    return std::filesystem::path(resolved);
}

Result<void> overwrite_and_remove(const std::filesystem::path& path) {
    // FILE_FLAG_OPEN_REPARSE_POINT: a link is opened itself, not followed.
    Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.valid()) {
        const DWORD err = GetLastError();
        if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return {};
        return fail(os_error(static_cast<int>(err)));
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.handle, &info)) return os_failure();
    if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) {
        return fail("not a regular file");
    }
    std::uint64_t left = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    static const std::array<std::uint8_t, 64 * 1024> zeros{};
    Result<void> overwritten;
    while (overwritten && left > 0) {
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
        overwritten = write_all(file.handle, std::span(zeros).first(piece));
        left -= piece;
    }
    if (overwritten && !FlushFileBuffers(file.handle)) overwritten = os_failure();
    LARGE_INTEGER start{};
    if (SetFilePointerEx(file.handle, start, nullptr, FILE_BEGIN)) SetEndOfFile(file.handle);
    CloseHandle(file.release());
    if (!DeleteFileW(path.c_str()) && overwritten) overwritten = os_failure();
    return overwritten;
}

Result<StagedFile> stage_file(const std::filesystem::path& folder, const std::string& temp_name, TempName naming) {
    const std::filesystem::path name = path_from_text(temp_name);
    for (int attempt = 0; attempt < kUniqueNameAttempts; ++attempt) {
        std::filesystem::path temp_path = folder / name;
        if (naming == TempName::Unique) temp_path += random_suffix() + path_from_text(kTempSuffix).wstring();
        HANDLE handle = create_for_writing(temp_path, naming == TempName::Unique ? CREATE_NEW : CREATE_ALWAYS);
        if (handle == INVALID_HANDLE_VALUE) {
            if (naming == TempName::Unique && GetLastError() == ERROR_FILE_EXISTS) continue;
            return os_failure();
        }
        StagedFile file;
        file.open.reset(new StagedFile::Open{Handle(handle), std::move(temp_path)});
        return file;
    }
    return fail(os_error(ERROR_FILE_EXISTS));
}

Result<void> write_staged(StagedFile& file, std::span<const std::uint8_t> bytes) {
    return write_all(file.open->file.handle, bytes);
}

// The rename is written through (MOVEFILE_WRITE_THROUGH): the new name is on disk
// when the call returns, so there is no folder to flush afterwards.
Result<Commit> commit_staged(StagedFile& file, const std::filesystem::path& target, Replace replace) {
    StagedFile::Open& open = *file.open;
    if (!FlushFileBuffers(open.file.handle)) return os_failure();
    if (!CloseHandle(open.file.release())) return os_failure();
    DWORD flags = MOVEFILE_WRITE_THROUGH;
    if (replace == Replace::Allowed) flags |= MOVEFILE_REPLACE_EXISTING;
    if (!MoveFileExW(open.temp_path.c_str(), target.c_str(), flags)) {
        const DWORD err = GetLastError();
        if (replace == Replace::Never && (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS)) {
            return Commit::TargetExists;
        }
        return fail(os_error(static_cast<int>(err)));
    }
    open.temp_path.clear();  // renamed: nothing left to remove
    return Commit::Written;
}

// An exclusive lock on the whole file, without waiting; the system drops it when the
// handle is closed or the process ends.
LockAttempt lock_file(const std::filesystem::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return LockAttempt::refused("is a symbolic link");
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) return LockAttempt::refused("is a folder");
    }
    // Neither handle shares deletion: while the lock is held, the lock file and its
    // folder cannot be removed, renamed or replaced, so no second process can make a
    // lock file of its own there.
    constexpr DWORD kShareNoDelete = FILE_SHARE_READ | FILE_SHARE_WRITE;
    const std::filesystem::path parent = path.parent_path();
    Handle folder(CreateFileW(parent.empty() ? L"." : parent.c_str(), 0, kShareNoDelete, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!folder.valid()) {
        // A missing folder is a missing path for the lock file in it.
        const DWORD err = GetLastError();
        return LockAttempt::refused(
            "cannot be opened: " + os_error_text(static_cast<int>(err == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : err)));
    }
    Handle file(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareNoDelete, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.valid()) {
        const DWORD err = GetLastError();
        if (err == ERROR_WRITE_PROTECT) {
            return LockAttempt::not_taken(LockAttempt::Outcome::Unavailable, "cannot be created in a read-only folder");
        }
        return LockAttempt::refused("cannot be opened: " + os_error_text(static_cast<int>(err)));
    }
    if (GetFileType(file.handle) != FILE_TYPE_DISK) return LockAttempt::refused("is not a regular file");
    OVERLAPPED whole{};
    if (!LockFileEx(file.handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
        const DWORD err = GetLastError();
        if (err == ERROR_LOCK_VIOLATION) return LockAttempt::not_taken(LockAttempt::Outcome::HeldElsewhere);
        if (err == ERROR_NOT_SUPPORTED || err == ERROR_INVALID_FUNCTION) {
            return LockAttempt::not_taken(LockAttempt::Outcome::Unavailable, "cannot be locked on this file system");
        }
        return LockAttempt::refused("cannot be locked: " + os_error_text(static_cast<int>(err)));
    }
    LockAttempt attempt;
    attempt.outcome = LockAttempt::Outcome::Taken;
    attempt.lock.held.reset(new FileLock::Held{std::move(folder), std::move(file)});
    return attempt;
}

}  // namespace kova::platform
