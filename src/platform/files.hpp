// File primitives for everything that keeps private files: bounded reads that refuse
// what is not a plain file and never wait on a FIFO or device, private folders and
// files, writing a file whole through a temporary file beside it (readers see the old
// content or the new one, and a power cut leaves one of them), removing temporary
// files an interrupted write left behind, overwriting a file before removing it, and
// the lock that keeps a data folder to one process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.hpp"

namespace kova::platform {

// ---- Reading -------------------------------------------------------------------------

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
    bool folder = false;
    bool owned_by_user = false;    // owned by the account the program runs under
    bool private_to_user = false;  // no access for anyone but the owner
    std::uint64_t size = 0;        // in bytes
};

// Whether opening a file follows a symbolic link that stands in its place. Links in
// the folders above the file are followed either way.
enum class Links { Follow, Refuse };

// Opens `path` for reading without waiting (a FIFO or a device answers at once);
// nothing when it does not exist. `missing_folder_counts` also takes a file standing
// in place of a folder on the way as a missing file. With Links::Refuse a symbolic
// link in the file's place is "is a symbolic link, which is not followed".
Result<std::optional<ReadableFile>> open_to_read(const std::filesystem::path& path, bool missing_folder_counts,
                                                 Links links = Links::Follow);

Result<FileFacts> file_facts(const ReadableFile& file);

// Everything from the current position to the end; "file is larger than N bytes"
// without reading past `max_size`. The read buffer is wiped, since callers read
// secrets with it.
Result<std::vector<std::uint8_t>> read_rest(ReadableFile& file, std::size_t max_size);

// Whether reading a file that holds a secret also takes away any access it grants
// to group or other users.
enum class Privacy { AsItIs, MakePrivate };

// The content of an opened file: a folder is refused as the system reports it ("Is a
// directory"), anything else but a regular file with "not a regular file", and a file
// longer than `max_size` as read_rest does.
Result<std::vector<std::uint8_t>> read_regular(ReadableFile& file, std::size_t max_size, Privacy privacy);

// open_to_read and read_regular for a file that must exist.
Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path, std::size_t max_size,
                                            Links links = Links::Follow);

// read_file for a file that holds a secret: a file open to group or other users is
// made owner-only as it is read, and a symbolic link in its place is refused.
Result<std::vector<std::uint8_t>> read_private_file(const std::filesystem::path& path, std::size_t max_size);

// ---- Private folders and files ------------------------------------------------------

// The folder's path with every symbolic link on the way resolved (and, on Windows, every
// junction): the program's own folders are reached once through whatever links the
// user keeps above them, and from then on by their real place. The folder must exist.
Result<std::filesystem::path> real_folder(const std::filesystem::path& folder);

// The text for a symbolic link refused in a file's place.
inline constexpr std::string_view kLinkRefused = "is a symbolic link, which is not followed";

// Creates one folder (its parent must exist) with access for the owner alone, whatever
// the default permissions of new files, and flushes the parent's entries so the new
// folder survives a power cut. An existing folder is kept as it is.
Result<void> make_private_folder(const std::filesystem::path& folder);

// Takes every access but the owner's away from an existing folder of this account,
// leaving the owner's own bits as they are (a folder the owner made read-only stays
// read-only); a folder of another owner, or anything else, is left as it is. Only
// `folder` itself changes, never a folder above it.
void tighten_folder(const std::filesystem::path& folder);

// Creates `folder` and any missing ancestors, each new one as make_private_folder does.
Result<void> make_private_folders(const std::filesystem::path& folder);

// Creates an empty file with access for the owner alone when there is none (true
// then); an existing regular file is held to owner-only access. Failures are left for
// whoever opens the file next to report.
bool prepare_private_file(const std::filesystem::path& path);

// Takes group and other access away from an existing regular file, leaving the
// owner's own bits as they are; anything else (a symbolic link above all, whose target
// is not ours to change) is left alone.
void keep_file_private(const std::filesystem::path& path);

// Whether `path` itself is a symbolic link (a dangling one too).
bool is_symbolic_link(const std::filesystem::path& path);

// Whether the user made `path` (a folder or a file) read-only: its owner has no write
// access to it, or the system refuses this account's writes (a read-only mount, a file
// of another owner). False when it is not there. Windows: a file's read-only
// attribute (a folder's has no such meaning there).
bool is_read_only(const std::filesystem::path& path);

// Overwrites the data of a regular file with zeros where it lies on the disk, which
// needs no free space on a file system that writes in place, flushes it, cuts it to
// nothing and removes it. A file that is not there is no failure; anything but a
// regular file is refused and left. The file is removed even when overwriting fails,
// and that failure is the answer.
Result<void> overwrite_and_remove(const std::filesystem::path& path);

// ---- Writing a file whole ----------------------------------------------------------

// Every temporary file the program writes has a name ending in this, so that one left
// behind by a crash or a power cut is known by its name alone.
inline constexpr std::string_view kTempSuffix = ".tmp";

// Removes from `folder` every regular file and symbolic link whose name ends in
// kTempSuffix: what interrupted writes left behind. Folders are left; failures are
// ignored (the next start tries again).
void remove_temp_files(const std::filesystem::path& folder);

// A temporary file being written beside its target. It has owner-only access from its
// creation and is removed unless committed.
struct StagedFile {
    struct Open;  // the system's handle and the temporary file's name
    struct Discard {
        void operator()(Open* open) const;
    };
    std::unique_ptr<Open, Discard> open;
};

// How the temporary file is named: exactly as given, which must end in kTempSuffix (a
// file left over from an earlier attempt is replaced, a symbolic link in its place
// refused), or made unique by a random part and kTempSuffix added to the given name.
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
// On any failure before the rename, and for TargetExists, the temporary file is
// removed. Errors are the operating system's own texts.
Result<Commit> commit_staged(StagedFile& file, const std::filesystem::path& target, Replace replace);

// Replaces `path` whole with `content` through the temporary file `temp_path` beside
// it: stage, write, commit. On any failure `path` keeps its old content and no
// temporary file is left.
Result<void> write_private_file(const std::filesystem::path& path, const std::filesystem::path& temp_path,
                                std::span<const std::uint8_t> content);

// ---- The data folder's lock ---------------------------------------------------------

// An exclusive lock held on a file; the system releases it when the record goes or
// the process ends, however it ends.
struct FileLock {
    struct Held;  // the system's handle
    struct Release {
        void operator()(Held* held) const;
    };
    std::unique_ptr<Held, Release> held;
};

// What trying to take a lock came to.
struct LockAttempt {
    enum class Outcome {
        Taken,          // `lock` holds it
        HeldElsewhere,  // another process holds it
        Refused,        // the lock file is not a plain file that can be opened and locked
        Unavailable,    // a missing lock file cannot be made (read-only folder) or the file system has no locks
    };
    Outcome outcome = Outcome::Refused;
    FileLock lock;
    // For Refused and Unavailable: why, as a phrase that follows the lock file's name
    // ("is a symbolic link").
    std::string reason;

    static LockAttempt not_taken(Outcome outcome, std::string reason = {}) {
        LockAttempt attempt;
        attempt.outcome = outcome;
        attempt.reason = std::move(reason);
        return attempt;
    }
    static LockAttempt refused(std::string reason) { return not_taken(Outcome::Refused, std::move(reason)); }
};

// Tries the exclusive lock on `path` (created owner-only when missing) without
// waiting, and holds the folder it lies in as well, so that removing, renaming or
// replacing the file while the lock is held gives no second process a lock of its own
// (Linux: the folder is locked too; Windows: neither the file nor the folder can be
// removed or renamed while held). A symbolic link (even a dangling one), a folder or
// anything else but a regular file in its place is refused and left as it is, and so
// is a lock file that is there but cannot be opened (its mode, another owner).
LockAttempt lock_file(const std::filesystem::path& path);

}  // namespace kova::platform
