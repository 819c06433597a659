#include "platform/files.hpp"

#include "platform/crypto.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdlib.h>

#include <cerrno>
#include <string>
#include <utility>

namespace kova::platform {

namespace {

constexpr mode_t kPrivateFileMode = 0600;

// Reads the opened regular file to its end, refusing more than `max_size` bytes.
Result<std::vector<std::uint8_t>> read_opened(int fd, std::size_t max_size) {
    std::vector<std::uint8_t> content;
    std::uint8_t buffer[4096];
    std::span<std::uint8_t> buffer_view(buffer);
    WipeOnExit<std::span<std::uint8_t>> wipe_buffer{buffer_view};
    auto refuse = [&content](Error error) {
        wipe_secret(content.data(), content.size());
        return fail(std::move(error));
    };
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return refuse(os_error(errno));
        if (n == 0) return content;
        if (static_cast<std::size_t>(n) > max_size - content.size()) {
            return refuse(Error::of("file is larger than " + std::to_string(max_size) + " bytes"));
        }
        content.insert(content.end(), buffer, buffer + n);
    }
}

Result<std::vector<std::uint8_t>> read_regular_file(const std::filesystem::path& path, std::size_t max_size,
                                                    bool make_private) {
    // O_NONBLOCK: a FIFO put in the file's place must not hold up the program.
    FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.fd < 0) return fail(os_error(errno));
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) return fail(os_error(errno));
    // A folder reads as the system reports it; reading it would fail the same way.
    if (S_ISDIR(info.st_mode)) return fail(os_error(EISDIR));
    if (!S_ISREG(info.st_mode)) return fail("not a regular file");
    // A failure to tighten the mode (a file of another owner) still leaves it readable.
    if (make_private && (info.st_mode & 077) != 0) (void)::fchmod(file.fd, 0600);
    return read_opened(file.fd, max_size);
}

}  // namespace

FileHandle::FileHandle(FileHandle&& other) noexcept : fd(std::exchange(other.fd, -1)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        if (fd >= 0) ::close(fd);
        fd = std::exchange(other.fd, -1);
    }
    return *this;
}

FileHandle::~FileHandle() {
    if (fd >= 0) ::close(fd);
}

int FileHandle::close_now() {
    int rc = ::close(fd);
    fd = -1;
    return rc;
}

Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path, std::size_t max_size) {
    return read_regular_file(path, max_size, /*make_private=*/false);
}

Result<std::vector<std::uint8_t>> read_private_file(const std::filesystem::path& path, std::size_t max_size) {
    return read_regular_file(path, max_size, /*make_private=*/true);
}

Result<void> write_all(int fd, std::span<const std::uint8_t> data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(os_error(errno));
        done += static_cast<std::size_t>(n);
    }
    return {};
}

Result<void> write_private_file(const std::filesystem::path& path, const std::filesystem::path& temp_path,
                                std::span<const std::uint8_t> content) {
    FileHandle temp(::open(temp_path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC | O_NOCTTY, 0600));
    if (temp.fd < 0) return fail(os_error(errno));
    auto abandon = [&temp, &temp_path](Error error) {
        if (temp.fd >= 0) temp.close_now();
        ::unlink(temp_path.c_str());
        return fail(std::move(error));
    };
    // An older temporary file keeps its mode through O_CREAT; make it private regardless.
    if (::fchmod(temp.fd, 0600) != 0) return abandon(os_error(errno));
    if (auto written = write_all(temp.fd, content); !written) return abandon(std::move(written.error()));
    // Without this fsync a power cut after the rename could leave an empty file.
    if (::fsync(temp.fd) != 0) return abandon(os_error(errno));
    if (temp.close_now() != 0) return abandon(os_error(errno));
    if (::rename(temp_path.c_str(), path.c_str()) != 0) return abandon(os_error(errno));
    std::filesystem::path folder = path.parent_path();
    return sync_folder(folder.empty() ? "." : folder);
}

Result<void> make_private_folders(const std::filesystem::path& folder) {
    std::filesystem::path partial;
    for (const auto& part : folder) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) == 0) {
            if (::chmod(partial.c_str(), 0700) != 0) return fail(os_error(errno));
            continue;
        }
        int err = errno;
        struct stat info {};
        if (err == EEXIST && ::stat(partial.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
        return fail(os_error(err == EEXIST ? ENOTDIR : err));
    }
    return {};
}

Result<void> sync_folder(const std::filesystem::path& folder) {
    FileHandle dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd < 0) return fail(os_error(errno));
    if (::fsync(dir.fd) != 0 && errno != EINVAL) return fail(os_error(errno));
    return {};
}

Result<std::optional<FileHandle>> lock_file(const std::filesystem::path& path) {
    FileHandle file(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK, 0600));
    if (file.fd < 0) return fail(os_error(errno));
    while (::flock(file.fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return std::optional<FileHandle>{};
        return fail(os_error(errno));
    }
    return std::optional<FileHandle>(std::move(file));
}

Result<bool> file_exists(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) return true;
    if (errno == ENOENT || errno == ENOTDIR) return false;
    return fail(os_error(errno));
}

Result<void> create_private_folder(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), 0700) == 0) return {};
    const int err = errno;
    struct stat info {};
    if (err == EEXIST && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
    return fail(os_error(err == EEXIST ? ENOTDIR : err));
}

// Created with 0600 and held to 0600, whatever the umask.
void prepare_private_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode);
    if (fd >= 0) {
        ::fchmod(fd, kPrivateFileMode);  // the umask may have removed the owner's bits
        ::close(fd);
        return;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0777) != kPrivateFileMode) {
        make_file_private(path);
    }
}

void make_file_private(const std::filesystem::path& path) { ::chmod(path.c_str(), kPrivateFileMode); }

Result<OutputFile> OutputFile::create_unique(const std::filesystem::path& folder, std::string_view prefix) {
    std::string name = (folder / prefix).string() + "XXXXXX";
    // mkostemp creates the file with mode 0600 whatever the umask.
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return fail(os_error(errno));
    OutputFile file;
    file.path = name;
    file.handle = fd;
    return file;
}

OutputFile::~OutputFile() {
    if (handle >= 0) ::close(static_cast<int>(handle));
    if (!path.empty()) ::unlink(path.c_str());
}

Result<void> OutputFile::write(std::span<const std::uint8_t> data) { return write_all(static_cast<int>(handle), data); }

Result<void> OutputFile::finish() {
    int err = ::fsync(static_cast<int>(handle)) != 0 ? errno : 0;
    if (::close(static_cast<int>(std::exchange(handle, -1))) != 0 && err == 0) err = errno;
    if (err != 0) return fail(os_error(err));
    return {};
}

Result<void> OutputFile::rename_to(const std::filesystem::path& target) {
    if (::rename(path.c_str(), target.c_str()) != 0) return fail(os_error(errno));
    path.clear();
    return {};
}

}  // namespace kova::platform
