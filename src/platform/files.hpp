// File primitives shared by everything that writes private files whole or streams an
// export: complete writes forced to disk, private files and folders, replacing renames.
// One implementation file per system. "Private" means readable only by this account:
// mode 0600 for files and 0700 for folders on Linux; on Windows the per-user folders
// the program writes into already carry an access list for the account alone, which
// new files and folders inherit.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "common/error.hpp"

namespace kova::platform {

// The whole file, or the operating system's error. The read buffer is wiped, since
// callers read secrets with it.
Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path);

// Whether something exists at `path`. A missing file or a missing folder on the way
// is "no"; any other failure (no permission, I/O error) is an error, since callers
// must not take an unreadable file for a missing one.
Result<bool> file_exists(const std::filesystem::path& path);

// Creates `folder` and any missing ancestors, each new one private whatever the umask.
// Existing folders keep their permissions.
Result<void> make_private_folders(const std::filesystem::path& folder);

// Creates the one folder `folder`, private. An existing folder is left as it is; an
// existing file of that name is an error.
Result<void> create_private_folder(const std::filesystem::path& folder);

// Creates `path` as an empty private file when nothing is there, and makes an existing
// regular file private. Best effort: a failure shows in whatever opens the file next.
void prepare_private_file(const std::filesystem::path& path);

// Makes an existing file private; nothing happens when there is none. Best effort.
void make_file_private(const std::filesystem::path& path);

// Writes `content` whole to `path` (created, or truncated and made private), forces it
// to disk and closes it; the first failure's operating-system error.
Result<void> write_private_file(const std::filesystem::path& path, std::span<const std::uint8_t> content);

// Renames `from` onto `to`, replacing any file there, and makes the new entry durable.
Result<void> replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// A new private file with a unique name, written in pieces. Removed when it goes out of
// scope unless it was renamed into place.
struct OutputFile {
    std::filesystem::path path;
    std::intptr_t handle = -1;  // the system's descriptor or handle; -1 once closed

    // Creates `folder` / (`prefix` + random characters).
    static Result<OutputFile> create_unique(const std::filesystem::path& folder, std::string_view prefix);

    OutputFile() = default;
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    // Writes every byte.
    Result<void> write(std::span<const std::uint8_t> data);
    // Forces the content to disk and closes the file.
    Result<void> finish();
    // replace_file onto `target`; afterwards the file is no longer removed.
    Result<void> rename_to(const std::filesystem::path& target);
};

}  // namespace kova::platform
