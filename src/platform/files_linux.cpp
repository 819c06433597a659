#include "platform/files.hpp"

#include "platform/crypto.hpp"
#include "platform/files_linux.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

namespace kova::platform {

namespace {

constexpr mode_t kPrivateFileMode = 0600;

}  // namespace

FileHandle::~FileHandle() {
    if (fd >= 0) ::close(fd);
}

int FileHandle::close_now() {
    int rc = ::close(fd);
    fd = -1;
    return rc;
}

Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path) {
    FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (file.fd < 0) return fail(os_error(errno));
    std::vector<std::uint8_t> content;
    std::uint8_t buffer[4096];
    for (;;) {
        ssize_t n = ::read(file.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            wipe_secret(content.data(), content.size());
            wipe_secret(buffer, sizeof buffer);
            return fail(os_error(err));
        }
        if (n == 0) break;
        content.insert(content.end(), buffer, buffer + n);
    }
    wipe_secret(buffer, sizeof buffer);
    return content;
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

Result<void> write_private_file(const std::filesystem::path& path, std::span<const std::uint8_t> content) {
    FileHandle file(::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC | O_NOCTTY, kPrivateFileMode));
    if (file.fd < 0) return fail(os_error(errno));
    // An older file keeps its mode through O_CREAT; make it private regardless.
    if (::fchmod(file.fd, kPrivateFileMode) != 0) return fail(os_error(errno));
    if (auto written = write_all(file.fd, content); !written) return written;
    // Without this fsync a power cut after a rename could leave an empty file.
    if (::fsync(file.fd) != 0) return fail(os_error(errno));
    if (file.close_now() != 0) return fail(os_error(errno));
    return {};
}

Result<void> replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return fail(os_error(errno));
    std::filesystem::path folder = to.parent_path();
    return sync_folder(folder.empty() ? "." : folder);
}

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

OutputFile::OutputFile(OutputFile&& other) noexcept
    : path(std::exchange(other.path, {})), handle(std::exchange(other.handle, -1)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        OutputFile old(std::move(*this));
        path = std::exchange(other.path, {});
        handle = std::exchange(other.handle, -1);
    }
    return *this;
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
