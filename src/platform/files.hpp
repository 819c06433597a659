// Small file primitives shared by everything that writes private files whole:
// descriptors closed on every path, complete writes, private folders, and the
// folder flush that makes a rename survive a power cut.
#pragma once

#include <cstdint>
#include <filesystem>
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
    ~FileHandle();
    // Closes now and reports the close error (a late write-back failure shows here).
    int close_now();
};

// The whole file, or the operating system's error. The read buffer is wiped, since
// callers read secrets with it.
Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path);

// Writes every byte, retrying after interruptions.
Result<void> write_all(int fd, std::span<const std::uint8_t> data);

// Creates `folder` and any missing ancestors, each new one with mode 0700 whatever
// the umask. Existing folders keep their mode.
Result<void> make_private_folders(const std::filesystem::path& folder);

// Flushes a folder's entries. A filesystem that cannot sync folders (EINVAL) has
// nothing more to flush.
Result<void> sync_folder(const std::filesystem::path& folder);

}  // namespace kova::platform
