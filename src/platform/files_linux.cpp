#include "platform/files.hpp"

#include "platform/crypto.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kova::platform {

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

}  // namespace kova::platform
