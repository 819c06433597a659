// Descriptor-level helpers for the Linux implementation files of the platform layer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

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

// Writes every byte, retrying after interruptions.
Result<void> write_all(int fd, std::span<const std::uint8_t> data);

// Flushes a folder's entries. A filesystem that cannot sync folders (EINVAL) has
// nothing more to flush.
Result<void> sync_folder(const std::filesystem::path& folder);

}  // namespace kova::platform
