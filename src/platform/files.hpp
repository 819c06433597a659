// File primitives for everything that keeps private files: whole-file reads, private
// folders and files, and writing a file whole through a temporary file beside it, so
// that readers see the old content or the new one and a power cut leaves one of them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/error.hpp"

namespace kova::platform {

// A file opened for reading, closed when the record goes.
struct ReadableFile {
    struct Open;  // the system's handle
    struct Close {
        void operator()(Open* open) const;
    };
    std::unique_ptr<Open, Close> open;
};

// What the file system says of an opened file.
struct FileFacts {
    bool regular = false;          // a regular file, not a folder, device or pipe
    bool owned_by_user = false;    // owned by the account the program runs under
    bool private_to_user = false;  // no access for anyone but the owner
    std::uint64_t size = 0;        // in bytes
};

// Opens `path` for reading; nothing when it does not exist. `missing_folder_counts`
// also takes a file standing in place of a folder on the way as a missing file.
Result<std::optional<ReadableFile>> open_to_read(const std::filesystem::path& path, bool missing_folder_counts);

Result<FileFacts> file_facts(const ReadableFile& file);

// No limit on what a read may give.
inline constexpr std::uint64_t kNoSizeLimit = ~std::uint64_t{0};

// Everything from the current position to the end; "file too large" as soon as more
// than `max_bytes` have been read. The read buffer is wiped, since callers read
// secrets with it.
Result<std::vector<std::uint8_t>> read_rest(ReadableFile& file, std::uint64_t max_bytes = kNoSizeLimit);

// The whole file, or the operating system's error (a missing file is an error too).
Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path, std::uint64_t max_bytes = kNoSizeLimit);

// Creates one folder (its parent must exist) with access for the owner alone, whatever
// the default permissions of new files. An existing folder is kept as it is.
Result<void> make_private_folder(const std::filesystem::path& folder);

// Creates `folder` and any missing ancestors, each new one as make_private_folder does.
Result<void> make_private_folders(const std::filesystem::path& folder);

// Creates an empty file with access for the owner alone when there is none; an
// existing regular file is held to owner-only access. Failures are left for whoever
// opens the file next to report.
void prepare_private_file(const std::filesystem::path& path);

// Holds an existing regular file to owner-only access; anything else is left alone.
void keep_file_private(const std::filesystem::path& path);

// ---- Writing a file whole ----------------------------------------------------------

// A temporary file being written beside its target. It has owner-only access from its
// creation and is removed unless committed.
struct StagedFile {
    struct Open;  // the system's handle and the temporary file's name
    struct Discard {
        void operator()(Open* open) const;
    };
    std::unique_ptr<Open, Discard> open;
};

// How the temporary file is named: a fixed name, replaced if it is left over from an
// earlier attempt, or a name made unique by a random ending added to `temp_name`.
enum class TempName { Fixed, Unique };
// Whether committing may replace an existing target.
enum class Replace { Allowed, Never };
enum class Commit { Written, TargetExists };

// Creates the temporary file `temp_name` in `folder`.
Result<StagedFile> stage_file(const std::filesystem::path& folder, const std::string& temp_name, TempName naming);

// Appends every byte to the temporary file.
Result<void> write_staged(StagedFile& file, std::span<const std::uint8_t> bytes);

// Forces the temporary file to disk, renames it to `target` (in the same folder) and
// flushes the folder's entries, so the new name survives a power cut. With
// Replace::Never an existing target is left as it is and TargetExists is the answer.
// On any failure, and for TargetExists, the temporary file is removed.
Result<Commit> commit_staged(StagedFile& file, const std::filesystem::path& target, Replace replace);

// The three steps for content held whole: stage `temp_name` beside `target`, write
// `bytes`, commit. Errors are the operating system's own texts.
Result<Commit> write_file_whole(const std::filesystem::path& target, const std::string& temp_name, TempName naming,
                                std::span<const std::uint8_t> bytes, Replace replace = Replace::Allowed);

}  // namespace kova::platform
