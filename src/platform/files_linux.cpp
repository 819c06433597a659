// The file primitives on POSIX descriptors.
#include "platform/files.hpp"

#include "platform/crypto.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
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

Result<std::optional<ReadableFile>> open_to_read(const std::filesystem::path& path, bool missing_folder_counts) {
    // O_NONBLOCK: a FIFO put in the file's place must not hold up the program.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT || (missing_folder_counts && errno == ENOTDIR)) return std::optional<ReadableFile>{};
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
    // A failure to tighten the mode (a file of another owner) still leaves it readable.
    if (privacy == Privacy::MakePrivate && !facts->private_to_user) (void)::fchmod(file.open->file.fd, kPrivateFileMode);
    return read_rest(file, max_size);
}

namespace {

Result<std::vector<std::uint8_t>> read_existing(const std::filesystem::path& path, std::size_t max_size,
                                                Privacy privacy) {
    auto opened = open_to_read(path, /*missing_folder_counts=*/false);
    if (!opened) return fail(std::move(opened.error()));
    if (!*opened) return fail(os_error(ENOENT));
    return read_regular(**opened, max_size, privacy);
}

}  // namespace

Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path, std::size_t max_size) {
    return read_existing(path, max_size, Privacy::AsItIs);
}

Result<std::vector<std::uint8_t>> read_private_file(const std::filesystem::path& path, std::size_t max_size) {
    return read_existing(path, max_size, Privacy::MakePrivate);
}

Result<void> make_private_folder(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), kPrivateFolderMode) == 0) {
        if (::chmod(folder.c_str(), kPrivateFolderMode) != 0) return os_failure();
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

void keep_file_private(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 0777) != kPrivateFileMode) {
        ::chmod(path.c_str(), kPrivateFileMode);
    }
}

void prepare_private_file(const std::filesystem::path& path) {
    Descriptor created(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode));
    if (created.fd >= 0) {
        ::fchmod(created.fd, kPrivateFileMode);  // the umask may have removed the owner's bits
        return;
    }
    keep_file_private(path);
}

Result<StagedFile> stage_file(const std::filesystem::path& folder, const std::string& temp_name, TempName naming) {
    std::string temp_path = (folder / temp_name).string();
    int fd = -1;
    if (naming == TempName::Unique) {
        temp_path += "XXXXXX";
        fd = ::mkostemp(temp_path.data(), O_CLOEXEC);
    } else {
        fd = ::open(temp_path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC | O_NOCTTY, kPrivateFileMode);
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

Result<std::optional<FileLock>> lock_file(const std::filesystem::path& path) {
    Descriptor file(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK,
                           kPrivateFileMode));
    if (file.fd < 0) return os_failure();
    while (::flock(file.fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return std::optional<FileLock>{};
        return os_failure();
    }
    FileLock lock;
    lock.held.reset(new FileLock::Held{std::move(file)});
    return std::optional<FileLock>(std::move(lock));
}

}  // namespace kova::platform
