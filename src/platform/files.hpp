// Small file primitives shared by everything that reads or writes private files
// whole: descriptors closed on every path, bounded reads that never wait on a FIFO or
// device, complete writes through a temporary file, private folders, the folder
// flush that makes a rename survive a power cut, the lock on the data folder, and the
// export's streamed file. One implementation file per system. "Private" means open to
// this account alone: mode 0600 for files and 0700 for folders on Linux; on Windows
// the per-user folders the program writes into already carry an access list for the
// account alone, which new files and folders inherit.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.hpp"

namespace kova::platform {

// A file descriptor closed on scope exit unless closed explicitly (on Windows a C
// runtime descriptor that owns the system's handle).
struct FileHandle {
    int fd = -1;
    explicit FileHandle(int f) : fd(f) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    FileHandle(FileHandle&& other) noexcept;
    FileHandle& operator=(FileHandle&& other) noexcept;
    ~FileHandle();
    // Closes now and reports the close error (a late write-back failure shows here).
    int close_now();
};

// The whole file, or an error. The open never waits (a FIFO or a device answers at
// once), anything but a regular file is refused after opening, and a file longer
// than `max_size` bytes is refused without reading past the limit. The read buffer
// is wiped, since callers read secrets with it.
Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path, std::size_t max_size);

// read_file for a file that holds a secret: a file open to group or other users is
// made 0600 as it is read.
Result<std::vector<std::uint8_t>> read_private_file(const std::filesystem::path& path, std::size_t max_size);

// Writes every byte, retrying after interruptions.
Result<void> write_all(int fd, std::span<const std::uint8_t> data);

// Replaces `path` whole: writes `content` to `temp_path` (mode 0600 whatever the
// umask or an older file's mode), fsync, renames it over `path` and flushes the
// folder. On any failure the temporary file is removed and `path` keeps its old
// content. The error is the operating system's own.
Result<void> write_private_file(const std::filesystem::path& path, const std::filesystem::path& temp_path,
                                std::span<const std::uint8_t> content);

// Creates `folder` and any missing ancestors, each new one with mode 0700 whatever
// the umask. Existing folders keep their mode.
Result<void> make_private_folders(const std::filesystem::path& folder);

// Creates the one folder `folder`, private. An existing folder is left as it is; an
// existing file of that name is an error.
Result<void> create_private_folder(const std::filesystem::path& folder);

// Whether something exists at `path`. A missing file or a missing folder on the way
// is "no"; any other failure (no permission, I/O error) is an error, since callers
// must not take an unreadable file for a missing one.
Result<bool> file_exists(const std::filesystem::path& path);

// Creates `path` as an empty private file when nothing is there, and makes an existing
// regular file private. Best effort: a failure shows in whatever opens the file next.
void prepare_private_file(const std::filesystem::path& path);

// Makes an existing file private; nothing happens when there is none. Best effort.
void make_file_private(const std::filesystem::path& path);

// Flushes a folder's entries. A filesystem that cannot sync folders (EINVAL) has
// nothing more to flush.
Result<void> sync_folder(const std::filesystem::path& folder);

// Takes the exclusive lock on `path` (created 0600 when missing) without waiting:
// the held lock, nothing when another process holds it, or an error when the file
// cannot be opened or locked. The system releases the lock when the handle closes or
// the process ends, however it ends.
Result<std::optional<FileHandle>> lock_file(const std::filesystem::path& path);

// A new private file with a unique name, written in pieces. Removed when it goes out of
// scope unless it was renamed into place.
struct OutputFile {
    std::filesystem::path path;
    std::intptr_t handle = -1;  // the system's descriptor or handle; -1 once closed

    // Creates `folder` / (`prefix` + random characters).
    static Result<OutputFile> create_unique(const std::filesystem::path& folder, std::string_view prefix);

    OutputFile() = default;
    OutputFile(OutputFile&& other) noexcept
        : path(std::exchange(other.path, {})), handle(std::exchange(other.handle, -1)) {}
    OutputFile& operator=(OutputFile&& other) noexcept {
        if (this != &other) {
            OutputFile old(std::move(*this));
            path = std::exchange(other.path, {});
            handle = std::exchange(other.handle, -1);
        }
        return *this;
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    // Writes every byte.
    Result<void> write(std::span<const std::uint8_t> data);
    // Forces the content to disk and closes the file.
    Result<void> finish();
    // Renames the file onto `target`, replacing it; afterwards it is no longer removed.
    Result<void> rename_to(const std::filesystem::path& target);
};

}  // namespace kova::platform
