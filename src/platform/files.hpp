// Small file primitives shared by everything that reads or writes private files
// whole: descriptors closed on every path, bounded reads that never wait on a FIFO or
// device, complete writes through a temporary file, private folders, the folder
// flush that makes a rename survive a power cut, and the lock on the data folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "common/error.hpp"

namespace kova::platform {

// A file descriptor closed on scope exit unless closed explicitly.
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

// Flushes a folder's entries. A filesystem that cannot sync folders (EINVAL) has
// nothing more to flush.
Result<void> sync_folder(const std::filesystem::path& folder);

// Takes the exclusive lock on `path` (created 0600 when missing) without waiting:
// the held lock, nothing when another process holds it, or an error when the file
// cannot be opened or locked. The system releases the lock when the handle closes or
// the process ends, however it ends.
Result<std::optional<FileHandle>> lock_file(const std::filesystem::path& path);

}  // namespace kova::platform
