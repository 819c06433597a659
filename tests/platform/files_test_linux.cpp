// The file primitives: bounded reads that refuse what is not a plain file, private
// whole-file writes that leave nothing behind when they fail, and the folder lock
// held by one process at a time, also after that process is killed.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/files.hpp"
#include "support/temp_folder_linux.hpp"
#include "support/hostile_files.hpp"

// What a test sees of a file just before it is cut short: this program's ftruncate
// stands in for the C library's, lets the test look, then cuts as the library does.
namespace {
std::function<void()>* before_truncate = nullptr;
}  // namespace

extern "C" int ftruncate(int fd, off_t length) {
    using Real = int (*)(int, off_t);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "ftruncate"));
    if (before_truncate) (*before_truncate)();
    return real(fd, length);
}

namespace kova::platform {
namespace {

namespace fs = std::filesystem;
using test::mode_of;
using test::read_bytes;
using test::ScopedUmask;
using test::TempDir;
using test::write_bytes;
using Bytes = std::vector<std::uint8_t>;

std::string error_text(const Result<Bytes>& result) { return result ? std::string("<no error>") : result.error().text(); }

TEST(ReadFile, ReadsUpToItsLimitAndRefusesMore) {
    TempDir dir;
    const fs::path file = dir.path / "f";
    write_bytes(file, Bytes(10000, 7));
    EXPECT_EQ(read_file(file, 10000), Bytes(10000, 7));
    EXPECT_EQ(error_text(read_file(file, 9999)), "file is larger than 9999 bytes");
    write_bytes(file, {});
    EXPECT_EQ(read_file(file, 0), Bytes{});
}

TEST(ReadFile, RefusesWhatIsNotARegularFileWithoutWaiting) {
    TempDir dir;
    const fs::path fifo = dir.path / "fifo";
    test::make_fifo(fifo);
    auto read = test::finishes_without_waiting([&] { return read_file(fifo, 100); }, fifo);
    ASSERT_TRUE(read) << "the read waited on the FIFO";
    EXPECT_EQ(error_text(*read), "not a regular file");
    EXPECT_EQ(error_text(read_file("/dev/zero", 100)), "not a regular file");
    EXPECT_EQ(error_text(read_file(dir.path, 100)), "Is a directory (os error 21)");
    EXPECT_EQ(error_text(read_file(dir.path / "missing", 100)), "No such file or directory (os error 2)");
}

TEST(ReadFile, PrivateReadTightensAFileOpenToOthers) {
    TempDir dir;
    const fs::path file = dir.path / "secret";
    write_bytes(file, Bytes{1, 2, 3});
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    EXPECT_EQ(read_file(file, 100), (Bytes{1, 2, 3}));
    EXPECT_EQ(mode_of(file), 0644u);
    EXPECT_EQ(read_private_file(file, 100), (Bytes{1, 2, 3}));
    EXPECT_EQ(mode_of(file), 0600u);
}

TEST(WritePrivateFile, ReplacesTheFileWithAPrivateOne) {
    TempDir dir;
    ScopedUmask open_umask(0);
    const fs::path file = dir.path / "f";
    const fs::path temp = dir.path / "f.tmp";
    write_bytes(file, Bytes{9});
    ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
    write_bytes(temp, Bytes(50, 1));
    ASSERT_EQ(::chmod(temp.c_str(), 0666), 0);

    ASSERT_TRUE(write_private_file(file, temp, Bytes{4, 5}));
    EXPECT_EQ(read_bytes(file), (Bytes{4, 5}));
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_FALSE(fs::exists(temp));
}

TEST(WritePrivateFile, AFailedWriteRemovesTheTemporaryFileAndKeepsTheOld) {
    TempDir dir;
    const fs::path file = dir.path / "f";
    const fs::path temp = dir.path / "f.tmp";
    write_bytes(file, Bytes{9});
    Result<void> written;
    {
        test::NoRoomToWrite full_disk;
        written = write_private_file(file, temp, Bytes{4, 5});
    }
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().text(), "File too large (os error 27)");
    EXPECT_EQ(written.error().kind, ErrorKind::full);
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_EQ(read_bytes(file), Bytes{9});
}

TEST(OverwriteAndRemove, RemovesAFileAndRefusesWhatIsNotOneWithoutTouchingIt) {
    TempDir dir;
    write_bytes(dir / "db", Bytes(10000, 'v'));
    EXPECT_TRUE(overwrite_and_remove(dir / "db"));
    EXPECT_FALSE(fs::exists(dir / "db"));
    EXPECT_TRUE(overwrite_and_remove(dir / "missing"));

    write_bytes(dir / "target", Bytes(5, 't'));
    fs::create_symlink(dir / "target", dir / "link");
    test::make_fifo(dir / "fifo");
    auto link = overwrite_and_remove(dir / "link");
    ASSERT_FALSE(link);
    EXPECT_EQ(link.error().text(), "Too many levels of symbolic links (os error 40)");
    EXPECT_EQ(read_bytes(dir / "target"), Bytes(5, 't'));
    auto fifo = overwrite_and_remove(dir / "fifo");
    ASSERT_FALSE(fifo);
    EXPECT_EQ(fifo.error().text(), "No such device or address (os error 6)");  // never waits for a reader
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_TRUE(test::is_fifo(dir / "fifo"));
}

// The bytes are overwritten on the disk before the file is cut short and removed, so
// that nothing of them is left in blocks the file system frees: every size, whole
// blocks and partial ones, and a file with a hole in it.
TEST(OverwriteAndRemove, OverwritesEveryByteBeforeTheFileGoes) {
    TempDir dir;
    const fs::path file = dir / "db";
    for (std::size_t size : {std::size_t{1}, std::size_t{4095}, std::size_t{4096}, std::size_t{10000},
                             std::size_t{(1u << 20) + 3}}) {
        SCOPED_TRACE(size);
        write_bytes(file, Bytes(size, 'v'));
        Bytes seen;
        std::function<void()> look = [&] { seen = read_bytes(file); };
        before_truncate = &look;
        const auto removed = overwrite_and_remove(file);
        before_truncate = nullptr;
        EXPECT_TRUE(removed);
        EXPECT_EQ(seen, Bytes(size, 0));
        EXPECT_FALSE(fs::exists(file));
    }
    // Data, a hole, data: the data on both sides of the hole is overwritten.
    {
        write_bytes(file, Bytes(4096, 'a'));
        fs::resize_file(file, 3u << 20);
        std::FILE* out = std::fopen(file.c_str(), "r+b");
        ASSERT_TRUE(out);
        std::fseek(out, (3 << 20) - 4096, SEEK_SET);
        const Bytes tail(4096, 'b');
        std::fwrite(tail.data(), 1, tail.size(), out);
        std::fclose(out);
        Bytes seen;
        std::function<void()> look = [&] { seen = read_bytes(file); };
        before_truncate = &look;
        const auto removed = overwrite_and_remove(file);
        before_truncate = nullptr;
        EXPECT_TRUE(removed);
        EXPECT_EQ(seen, Bytes(3u << 20, 0));
        EXPECT_FALSE(fs::exists(file));
    }
}

// A child process that takes the lock and then waits to be killed; its pid once it
// holds the lock.
pid_t child_holding_lock(const fs::path& lock) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        auto held = lock_file(lock);
        const char answer = held.outcome == LockAttempt::Outcome::Taken ? 'y' : 'n';
        (void)!::write(ready[1], &answer, 1);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char answer = 0;
    const bool locked = ::read(ready[0], &answer, 1) == 1 && answer == 'y';
    ::close(ready[0]);
    if (!locked && pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

using Outcome = LockAttempt::Outcome;

TEST(LockFile, OneHolderAtATimeAndFreedWhenTheHandleCloses) {
    TempDir dir;
    const fs::path lock = dir.path / "kova.lock";
    auto first = lock_file(lock);
    ASSERT_EQ(first.outcome, Outcome::Taken) << first.reason;
    EXPECT_EQ(mode_of(lock) & 077, 0u);
    EXPECT_EQ(lock_file(lock).outcome, Outcome::HeldElsewhere);
    first.lock.held.reset();
    EXPECT_EQ(lock_file(lock).outcome, Outcome::Taken);
}

TEST(LockFile, ALockHeldByAKilledProcessIsFree) {
    TempDir dir;
    const fs::path lock = dir.path / "kova.lock";
    const pid_t holder = child_holding_lock(lock);
    ASSERT_GT(holder, 0);
    EXPECT_EQ(lock_file(lock).outcome, Outcome::HeldElsewhere);

    ASSERT_EQ(::kill(holder, SIGKILL), 0);
    ASSERT_EQ(::waitpid(holder, nullptr, 0), holder);
    EXPECT_EQ(lock_file(lock).outcome, Outcome::Taken);
}

TEST(LockFile, AFolderThatIsNotThereIsRefused) {
    TempDir dir;
    auto lock = lock_file(dir.path / "missing" / "kova.lock");
    EXPECT_EQ(lock.outcome, Outcome::Refused);
    EXPECT_EQ(lock.reason, "cannot be opened: No such file or directory (os error 2)");
}

// Whatever stands in the lock file's place, it is refused and left as it was: taking
// the lock through a link would let two processes lock different files.
TEST(LockFile, AnythingButARegularFileIsRefusedAndLeft) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&, const fs::path&)> plant;  // (lock path, folder)
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"link to a file", [](const fs::path& lock, const fs::path& dir) {
             write_bytes(dir / "elsewhere", {});
             fs::create_symlink(dir / "elsewhere", lock);
         }, "is a symbolic link"},
        {"dangling link", [](const fs::path& lock, const fs::path& dir) { fs::create_symlink(dir / "nowhere", lock); },
         "is a symbolic link"},
        {"folder", [](const fs::path& lock, const fs::path&) { fs::create_directory(lock); }, "is a folder"},
        {"fifo", [](const fs::path& lock, const fs::path&) { test::make_fifo(lock); }, "is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path lock = dir.path / "kova.lock";
        c.plant(lock, dir.path);
        const auto before = fs::symlink_status(lock).type();
        auto attempt = lock_file(lock);
        EXPECT_EQ(attempt.outcome, Outcome::Refused);
        EXPECT_EQ(attempt.reason, c.reason);
        EXPECT_EQ(fs::symlink_status(lock).type(), before);
        EXPECT_FALSE(fs::exists(dir.path / "nowhere")) << "the dangling link was followed";
    }
}

// A folder the program cannot write keeps working unlocked: an existing lock file
// still locks (opened for reading), a missing one is only reported.
TEST(LockFile, AReadOnlyFolderLocksAnExistingFileAndReportsAMissingOne) {
    if (::geteuid() == 0) GTEST_SKIP() << "the superuser writes into any folder";
    TempDir dir;
    const fs::path with_file = dir.path / "with";
    const fs::path without = dir.path / "without";
    fs::create_directory(with_file);
    fs::create_directory(without);
    write_bytes(with_file / "kova.lock", {});
    ASSERT_EQ(::chmod((with_file / "kova.lock").c_str(), 0400), 0);
    for (const fs::path& folder : {with_file, without}) ASSERT_EQ(::chmod(folder.c_str(), 0500), 0);

    auto existing = lock_file(with_file / "kova.lock");
    EXPECT_EQ(existing.outcome, Outcome::Taken) << existing.reason;
    EXPECT_EQ(lock_file(with_file / "kova.lock").outcome, Outcome::HeldElsewhere);
    auto missing = lock_file(without / "kova.lock");
    EXPECT_EQ(missing.outcome, Outcome::Unavailable);
    EXPECT_EQ(missing.reason, "cannot be created in a read-only folder");
    for (const fs::path& folder : {with_file, without}) ::chmod(folder.c_str(), 0700);
}

}  // namespace
}  // namespace kova::platform

namespace kova::platform {
namespace {

// The account the refusals below are tried as: this process's own unless it is the
// superuser, for whom no mode counts; then the account `nobody`.
uid_t ordinary_account() { return ::geteuid() == 0 ? 65534 : ::geteuid(); }

// Runs `attempt` as the ordinary account (in a child process when this one is the
// superuser; the folder `dir` is given to that account first): the outcome's number
// and, after a colon, its reason.
std::string as_ordinary_account(const fs::path& dir, const std::function<LockAttempt()>& attempt) {
    auto describe = [](const LockAttempt& a) { return std::to_string(static_cast<int>(a.outcome)) + ":" + a.reason; };
    if (::geteuid() != 0) return describe(attempt());
    (void)::chown(dir.c_str(), ordinary_account(), ordinary_account());
    int answer[2];
    if (::pipe(answer) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(answer[0]);
        if (::setgid(ordinary_account()) != 0 || ::setuid(ordinary_account()) != 0) ::_exit(2);
        const std::string text = describe(attempt());
        (void)!::write(answer[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(answer[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(answer[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(answer[0]);
    ::waitpid(pid, nullptr, 0);
    return text;
}

// However the lock file is removed or replaced while the lock is held, a second
// attempt finds the folder held: there is never a second holder.
TEST(LockFile, WhateverIsDoneToTheFileWhileHeldASecondAttemptFindsItHeld) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&, const fs::path&)> attack;  // (lock path, folder)
    };
    const std::vector<Case> cases = {
        {"removed", [](const fs::path& lock, const fs::path&) { fs::remove(lock); }},
        {"renamed", [](const fs::path& lock, const fs::path& dir) { fs::rename(lock, dir / "kova.lock.old"); }},
        {"replaced", [](const fs::path& lock, const fs::path& dir) {
             write_bytes(dir / "fresh", {});
             fs::rename(dir / "fresh", lock);
         }},
        {"made unreadable", [](const fs::path& lock, const fs::path&) { fs::permissions(lock, fs::perms::none); }},
        {"a hard link", [](const fs::path& lock, const fs::path& dir) {
             fs::remove(lock);
             write_bytes(dir / "other", {});
             fs::create_hard_link(dir / "other", lock);
         }},
        {"a symbolic link", [](const fs::path& lock, const fs::path& dir) {
             fs::remove(lock);
             write_bytes(dir / "target", {});
             fs::create_symlink(dir / "target", lock);
         }},
        {"a folder", [](const fs::path& lock, const fs::path&) {
             fs::remove(lock);
             fs::create_directory(lock);
         }},
        {"a fifo", [](const fs::path& lock, const fs::path&) {
             fs::remove(lock);
             test::make_fifo(lock);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path lock = dir.path / "kova.lock";
        auto first = lock_file(lock);
        ASSERT_EQ(first.outcome, Outcome::Taken) << first.reason;
        c.attack(lock, dir.path);
        auto second = lock_file(lock);
        EXPECT_EQ(second.outcome, Outcome::HeldElsewhere) << second.reason;
        // In another process too (flock is held by the open file, not the process).
        const pid_t holder = child_holding_lock(lock);
        EXPECT_LT(holder, 0) << "another process took the lock";
        if (holder > 0) {
            ::kill(holder, SIGKILL);
            ::waitpid(holder, nullptr, 0);
        }
    }
}

// A lock file that is there but cannot be opened is refused for what it is, not taken
// for a read-only folder that would let the folder run unlocked.
TEST(LockFile, ALockFileThatCannotBeOpenedIsRefused) {
    struct Case {
        const char* what;
        mode_t mode;
        bool other_owner;
    };
    const Case cases[] = {
        {"mode 0000", 0, false},
        {"another owner's, mode 0600", 0600, true},
        {"another owner's, mode 0000", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.other_owner && ::geteuid() != 0) continue;  // only the superuser hands files to others
        TempDir dir;
        const fs::path lock = dir.path / "kova.lock";
        write_bytes(lock, {});
        const uid_t owner = c.other_owner ? 0 : ordinary_account();
        ASSERT_EQ(::chown(lock.c_str(), owner, owner), 0);
        ASSERT_EQ(::chmod(lock.c_str(), c.mode), 0);
        EXPECT_EQ(as_ordinary_account(dir.path, [&] { return lock_file(lock); }),
                  std::to_string(static_cast<int>(Outcome::Refused)) + ":cannot be opened: Permission denied (os error 13)");
        EXPECT_EQ(mode_of(lock), c.mode);
        // A missing lock file in a folder that cannot be written stays the read-only
        // folder's case.
        fs::remove(lock);
        ASSERT_EQ(::chmod(dir.path.c_str(), 0500), 0);
        EXPECT_EQ(as_ordinary_account(dir.path, [&] { return lock_file(lock); }),
                  std::to_string(static_cast<int>(Outcome::Unavailable)) + ":cannot be created in a read-only folder");
        ASSERT_EQ(::chmod(dir.path.c_str(), 0700), 0);
    }
}

}  // namespace
}  // namespace kova::platform
