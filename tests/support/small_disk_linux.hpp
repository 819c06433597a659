// A real, small, full file system for a test: the test's body runs in a child process
// that has a tmpfs of a given size mounted at a folder, in a mount namespace of its own
// (a user namespace too when the test does not run as the superuser), so the file
// system and everything on it go with the child.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

namespace kova::test {

enum class SmallDisk { Passed, Failed, Unavailable };

namespace small_disk_detail {

inline bool write_text(const char* path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    return static_cast<bool>(out.flush());
}

// A mount namespace of the child's own, where it may mount.
inline bool own_mount_namespace() {
    if (::unshare(CLONE_NEWNS) == 0) return true;
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    return write_text("/proc/self/setgroups", "deny") && write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
           write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

}  // namespace small_disk_detail

// Runs `body` in a child that sees a tmpfs of `bytes` at `folder` (which must exist).
// The child's test failures are printed as usual and make the answer Failed;
// Unavailable when the system lets no namespace or mount be made.
template <class Body>
SmallDisk on_small_disk(const std::filesystem::path& folder, std::size_t bytes, Body body) {
    const pid_t child = ::fork();
    if (child < 0) return SmallDisk::Unavailable;
    if (child == 0) {
        constexpr int kUnavailable = 77;
        if (!small_disk_detail::own_mount_namespace()) ::_exit(kUnavailable);
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(kUnavailable);
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
        if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) ::_exit(kUnavailable);
        body();
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return SmallDisk::Failed;
    if (WEXITSTATUS(status) == 77) return SmallDisk::Unavailable;
    return WEXITSTATUS(status) == 0 ? SmallDisk::Passed : SmallDisk::Failed;
}

// Fills the file system of `folder` to the last byte with the file `name`.
inline void fill_disk(const std::filesystem::path& folder, const char* name = "filler") {
    const int fd = ::open((folder / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    std::array<char, 4096> block;
    block.fill('x');
    for (std::size_t size = block.size(); size > 0; size /= 2) {
        while (::write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
        }
    }
    const int err = errno;
    ::close(fd);
    ASSERT_EQ(err, ENOSPC);
}

// Every file under `folder`, for looking for what must not be there.
inline std::vector<std::filesystem::path> files_under(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files.push_back(entry.path());
    return files;
}

}  // namespace kova::test
