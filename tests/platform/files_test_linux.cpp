// The file primitives: bounded reads that refuse what is not a plain file, private
// whole-file writes that leave nothing behind when they fail, and the folder lock
// held by one process at a time, also after that process is killed.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/files.hpp"
#include "support/temp_folder_linux.hpp"
#include "support/hostile_files.hpp"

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
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_EQ(read_bytes(file), Bytes{9});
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
        const char answer = held && *held ? 'y' : 'n';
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

TEST(LockFile, OneHolderAtATimeAndFreedWhenTheHandleCloses) {
    TempDir dir;
    const fs::path lock = dir.path / "kova.lock";
    auto first = lock_file(lock);
    ASSERT_TRUE(first && *first);
    EXPECT_EQ(mode_of(lock) & 077, 0u);
    auto second = lock_file(lock);
    ASSERT_TRUE(second);
    EXPECT_FALSE(*second);
    first->reset();
    auto third = lock_file(lock);
    ASSERT_TRUE(third);
    EXPECT_TRUE(*third);
}

TEST(LockFile, ALockHeldByAKilledProcessIsFree) {
    TempDir dir;
    const fs::path lock = dir.path / "kova.lock";
    const pid_t holder = child_holding_lock(lock);
    ASSERT_GT(holder, 0);
    auto while_held = lock_file(lock);
    ASSERT_TRUE(while_held);
    EXPECT_FALSE(*while_held);

    ASSERT_EQ(::kill(holder, SIGKILL), 0);
    ASSERT_EQ(::waitpid(holder, nullptr, 0), holder);
    auto after = lock_file(lock);
    ASSERT_TRUE(after);
    EXPECT_TRUE(*after);
}

TEST(LockFile, AFolderThatIsNotThereIsAnError) {
    TempDir dir;
    auto lock = lock_file(dir.path / "missing" / "kova.lock");
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error().text(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace kova::platform
