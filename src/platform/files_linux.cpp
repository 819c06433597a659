// The file primitives on POSIX descriptors.
#include "platform/files.hpp"

#include "platform/crypto.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>
#include <cerrno>
#include <string>
#include <utility>

namespace kova::platform {

namespace {

constexpr mode_t kPrivateFileMode = 0600;
constexpr mode_t kPrivateFolderMode = 0700;

// A file descriptor closed on scope exit unless closed explicitly.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int f) : fd(f) {}
    Descriptor(Descriptor&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    // Closes now and reports the close error (a late write-back failure shows here).
    int close_now() { return ::close(std::exchange(fd, -1)); }
};

std::unexpected<Error> os_failure() { return fail(os_error(errno)); }

// `mode` without any access for group or other users. Nothing is added: a bit the
// owner took away from their own access stays away.
mode_t without_shared_access(mode_t mode) { return mode & 07777 & ~mode_t{077}; }

// Writes every byte, retrying after interruptions.
Result<void> write_all(int fd, std::span<const std::uint8_t> data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return os_failure();
        done += static_cast<std::size_t>(n);
    }
    return {};
}

// Flushes a folder's entries. A filesystem that cannot sync folders (EINVAL) has
// nothing more to flush.
Result<void> sync_folder(const std::filesystem::path& folder) {
    Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd < 0) return os_failure();
    if (::fsync(dir.fd) != 0 && errno != EINVAL) return os_failure();
    return {};
}

// Renames `from` to `to`; with Replace::Never an existing `to` is kept (EEXIST).
int rename_file(const std::string& from, const std::filesystem::path& to, Replace replace) {
    if (replace == Replace::Allowed) return ::rename(from.c_str(), to.c_str());
    int renamed = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    if (renamed != 0 && errno == EINVAL) {
        // The filesystem has no no-replace rename; the target was missing a moment ago.
        renamed = ::rename(from.c_str(), to.c_str());
    }
    return renamed;
}

}  // namespace

struct ReadableFile::Open {
    Descriptor file;
};

void ReadableFile::Close::operator()(Open* open) const { delete open; }

struct FileLock::Held {
    Descriptor folder;  // the lock on the folder itself, which no rename or removal of the file takes away
    Descriptor file;
};

void FileLock::Release::operator()(Held* held) const { delete held; }

struct StagedFile::Open {
    Descriptor file;
    std::string temp_path;
};

void StagedFile::Discard::operator()(Open* open) const {
    if (!open->temp_path.empty()) ::unlink(open->temp_path.c_str());
    delete open;
}

Result<std::optional<ReadableFile>> open_to_read(const std::filesystem::path& path, bool missing_folder_counts,
                                                 Links links) {
    // O_NONBLOCK: a FIFO put in the file's place must not hold up the program.
    const int no_follow = links == Links::Refuse ? O_NOFOLLOW : 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | no_follow);
    if (fd < 0) {
        if (errno == ENOENT || (missing_folder_counts && errno == ENOTDIR)) return std::optional<ReadableFile>{};
        if (errno == ELOOP && no_follow) return fail(Error::of(std::string(kLinkRefused), ErrorKind::refused));
        return os_failure();
    }
    ReadableFile file;
    file.open.reset(new ReadableFile::Open{Descriptor(fd)});
    return std::optional<ReadableFile>(std::move(file));
}

Result<FileFacts> file_facts(const ReadableFile& file) {
    struct stat info {};
    if (::fstat(file.open->file.fd, &info) != 0) return os_failure();
    return FileFacts{
        .regular = S_ISREG(info.st_mode),
        .folder = S_ISDIR(info.st_mode),
        .owned_by_user = info.st_uid == ::geteuid(),
        .private_to_user = (info.st_mode & 077) == 0,
        .size = static_cast<std::uint64_t>(info.st_size),
    };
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
        ssize_t n = ::read(file.open->file.fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return refuse(os_error(errno));
        if (n == 0) return content;
        if (static_cast<std::size_t>(n) > max_size - content.size()) {
            return refuse(Error::of("file is larger than " + std::to_string(max_size) + " bytes"));
        }
        content.insert(content.end(), buffer.begin(), buffer.begin() + n);
    }
}

Result<std::vector<std::uint8_t>> read_regular(ReadableFile& file, std::size_t max_size, Privacy privacy) {
    auto facts = file_facts(file);
    if (!facts) return fail(std::move(facts.error()));
    // A folder reads as the system reports it; reading it would fail the same way.
    if (facts->folder) return fail(os_error(EISDIR));
    if (!facts->regular) return fail("not a regular file");
    // Group and other access go; the owner's own bits stay as the owner set them. A
    // failure to tighten the mode (a file of another owner) still leaves it readable.
    struct stat info {};
    if (privacy == Privacy::MakePrivate && !facts->private_to_user && ::fstat(file.open->file.fd, &info) == 0) {
        (void)::fchmod(file.open->file.fd, without_shared_access(info.st_mode));
    }
    return read_rest(file, max_size);
}

namespace {

Result<std::vector<std::uint8_t>> read_existing(const std::filesystem::path& path, std::size_t max_size,
                                                Privacy privacy, Links links) {
    auto opened = open_to_read(path, /*missing_folder_counts=*/false, links);
    if (!opened) return fail(std::move(opened.error()));
    if (!*opened) return fail(os_error(ENOENT));
    return read_regular(**opened, max_size, privacy);
}

}  // namespace

Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path, std::size_t max_size, Links links) {
    return read_existing(path, max_size, Privacy::AsItIs, links);
}

Result<std::vector<std::uint8_t>> read_private_file(const std::filesystem::path& path, std::size_t max_size) {
    return read_existing(path, max_size, Privacy::MakePrivate, Links::Refuse);
}

bool is_read_only(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return false;
    // The owner's bit first: the superuser may write anything, but a file its owner made
    // read-only is still not written.
    if ((info.st_mode & S_IWUSR) == 0) return true;
    return ::access(path.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS || errno == EPERM);
}

Result<std::filesystem::path> real_folder(const std::filesystem::path& folder) {
    std::unique_ptr<char, decltype(&::free)> resolved(::realpath(folder.c_str(), nullptr), &::free);
    if (!resolved) return os_failure();
    struct stat info {};
    if (::stat(resolved.get(), &info) != 0) return os_failure();
    if (!S_ISDIR(info.st_mode)) return fail(os_error(ENOTDIR));
    return std::filesystem::path(resolved.get());
}

Result<void> make_private_folder(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), kPrivateFolderMode) == 0) {
        if (::chmod(folder.c_str(), kPrivateFolderMode) != 0) return os_failure();
        // Without this a power cut could take the new folder, and all that is written
        // into it later, away. A parent that cannot be flushed has nothing to flush.
        const std::filesystem::path parent = folder.parent_path();
        (void)sync_folder(parent.empty() ? "." : parent);
        return {};
    }
    int err = errno;
    struct stat info {};
    if (err == EEXIST && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
    return fail(os_error(err == EEXIST ? ENOTDIR : err));
}

Result<void> make_private_folders(const std::filesystem::path& folder) {
    std::filesystem::path partial;
    for (const auto& part : folder) {
        partial /= part;
        if (auto made = make_private_folder(partial); !made) return made;
    }
    return {};
}

void tighten_folder(const std::filesystem::path& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return;
    if ((info.st_mode & 077) != 0) (void)::chmod(folder.c_str(), without_shared_access(info.st_mode));
}

void keep_file_private(const std::filesystem::path& path) {
    // lstat: a link in the file's place is not followed to change its target. No
    // descriptor is opened: closing one would drop every lock this process holds on
    // the file, and SQLite holds its locks on the database's companions.
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 077) != 0) {
        (void)::chmod(path.c_str(), without_shared_access(info.st_mode));
    }
}

namespace {

// Writes zeros over [start, end) of `fd` in place.
Result<void> write_zeros(int fd, off_t start, off_t end) {
    static const std::array<std::uint8_t, 64 * 1024> zeros{};
    while (start < end) {
        const std::size_t piece = static_cast<std::size_t>(std::min<off_t>(end - start, zeros.size()));
        const ssize_t n = ::pwrite(fd, zeros.data(), piece, start);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return os_failure();
        start += n;
    }
    return {};
}

// Overwrites every stretch of `fd` that holds data, skipping holes, which hold none
// and would need new space to be written.
Result<void> overwrite_data(int fd, off_t size) {
    off_t at = 0;
    while (at < size) {
        off_t data = ::lseek(fd, at, SEEK_DATA);
        if (data < 0 && errno == ENXIO) return {};  // only a hole is left
        if (data < 0) data = at;                    // no hole finding: take it all as data
        off_t hole = ::lseek(fd, data, SEEK_HOLE);
        if (hole < 0) hole = size;
        if (auto written = write_zeros(fd, data, std::min(hole, size)); !written) return written;
        at = hole;
    }
    return {};
}

}  // namespace

Result<void> overwrite_and_remove(const std::filesystem::path& path) {
    Descriptor file(::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.fd < 0) {
        if (errno == ENOENT) return {};
        return os_failure();
    }
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) return os_failure();
    if (!S_ISREG(info.st_mode)) return fail("not a regular file");
    Result<void> overwritten = overwrite_data(file.fd, info.st_size);
    if (overwritten && ::fdatasync(file.fd) != 0) overwritten = os_failure();
    (void)::ftruncate(file.fd, 0);
    if (::unlink(path.c_str()) != 0 && overwritten) overwritten = os_failure();
    return overwritten;
}

bool prepare_private_file(const std::filesystem::path& path) {
    Descriptor created(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode));
    if (created.fd >= 0) {
        ::fchmod(created.fd, kPrivateFileMode);  // the umask may have removed the owner's bits
        return true;
    }
    keep_file_private(path);
    return false;
}

Result<StagedFile> stage_file(const std::filesystem::path& folder, const std::string& temp_name, TempName naming) {
    std::string temp_path = (folder / temp_name).string();
    int fd = -1;
    if (naming == TempName::Unique) {
        temp_path += "XXXXXX";
        temp_path += kTempSuffix;
        fd = ::mkostemps(temp_path.data(), static_cast<int>(kTempSuffix.size()), O_CLOEXEC);
    } else {
        // O_NOFOLLOW: never written through a link put in the temporary file's place.
        fd = ::open(temp_path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK,
                    kPrivateFileMode);
    }
    if (fd < 0) return os_failure();
    StagedFile file;
    file.open.reset(new StagedFile::Open{Descriptor(fd), std::move(temp_path)});
    // A left-over temporary file keeps its mode through O_CREAT; make it private regardless.
    if (::fchmod(fd, kPrivateFileMode) != 0) return os_failure();
    return file;
}

Result<void> write_staged(StagedFile& file, std::span<const std::uint8_t> bytes) {
    return write_all(file.open->file.fd, bytes);
}

Result<Commit> commit_staged(StagedFile& file, const std::filesystem::path& target, Replace replace) {
    StagedFile::Open& open = *file.open;
    // Without this fsync a power cut after the rename could leave an empty file.
    if (::fsync(open.file.fd) != 0) return os_failure();
    if (open.file.close_now() != 0) return os_failure();
    if (rename_file(open.temp_path, target, replace) != 0) {
        if (replace == Replace::Never && errno == EEXIST) return Commit::TargetExists;
        return os_failure();
    }
    open.temp_path.clear();  // renamed: nothing left to remove
    const std::filesystem::path folder = target.parent_path();
    if (auto synced = sync_folder(folder.empty() ? "." : folder); !synced) return fail(std::move(synced.error()));
    return Commit::Written;
}

namespace {

// Opens the lock file, creating it when missing; in a folder that cannot be written
// an existing lock file is opened for reading, which locks as well.
int open_lock_file(const std::filesystem::path& path) {
    constexpr int kFlags = O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | kFlags, kPrivateFileMode);
    if (fd >= 0 || (errno != EACCES && errno != EROFS && errno != EPERM)) return fd;
    const int create_error = errno;
    const int read_only = ::open(path.c_str(), O_RDONLY | kFlags);
    if (read_only < 0 && errno == ENOENT) errno = create_error;
    return read_only;
}

// Whether a failed lock says the file system has no locks at all.
bool no_locks_here(int err) { return err == ENOLCK || err == EOPNOTSUPP || err == EINVAL; }

// An exclusive lock on `fd` without waiting; the errno of the failure, or 0.
int lock_exclusively(int fd) {
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

}  // namespace

LockAttempt lock_file(const std::filesystem::path& path) {
    // The folder is locked first and for as long as the file: whatever is done to the
    // lock file (removed, renamed, replaced, its mode changed), a second process finds
    // the folder held. A file system that cannot lock a folder (NFS locks only files
    // open for writing) leaves the file's lock to keep one writer.
    const std::filesystem::path parent = path.parent_path();
    Descriptor folder(::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.fd < 0) return LockAttempt::refused("cannot be opened: " + os_error_text(errno));
    if (const int err = lock_exclusively(folder.fd); err != 0) {
        if (err == EWOULDBLOCK) return LockAttempt::not_taken(LockAttempt::Outcome::HeldElsewhere);
        folder.close_now();
    }

    Descriptor file(open_lock_file(path));
    if (file.fd < 0) {
        const int err = errno;
        if (err == ELOOP) return LockAttempt::refused("is a symbolic link");
        if (err == EISDIR) return LockAttempt::refused("is a folder");
        struct stat existing {};
        const bool exists = ::lstat(path.c_str(), &existing) == 0;
        // A lock file that is there but cannot be opened (its mode, another owner) keeps
        // the folder from being kept to one window; only a missing one in a folder that
        // cannot be written is the read-only folder's case.
        if (!exists && (err == EACCES || err == EROFS || err == EPERM)) {
            return LockAttempt::not_taken(LockAttempt::Outcome::Unavailable, "cannot be created in a read-only folder");
        }
        return LockAttempt::refused("cannot be opened: " + os_error_text(err));
    }
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) return LockAttempt::refused("cannot be opened: " + os_error_text(errno));
    if (S_ISDIR(info.st_mode)) return LockAttempt::refused("is a folder");
    if (!S_ISREG(info.st_mode)) return LockAttempt::refused("is not a regular file");
    if (const int err = lock_exclusively(file.fd); err != 0) {
        if (err == EWOULDBLOCK) return LockAttempt::not_taken(LockAttempt::Outcome::HeldElsewhere);
        if (no_locks_here(err)) {
            return LockAttempt::not_taken(LockAttempt::Outcome::Unavailable, "cannot be locked on this file system");
        }
        return LockAttempt::refused("cannot be locked: " + os_error_text(err));
    }
    LockAttempt attempt;
    attempt.outcome = LockAttempt::Outcome::Taken;
    attempt.lock.held.reset(new FileLock::Held{std::move(folder), std::move(file)});
    return attempt;
}

}  // namespace kova::platform
