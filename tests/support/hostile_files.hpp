// Test helpers for files a user or another program put where the program expects a
// plain file: a FIFO that would hold up a blocking open, a link to a device that never
// ends, and a file-size limit that makes every write fail as on a full disk.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <stdexcept>
#include <utility>

namespace kova::test {

inline void make_fifo(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
}

inline bool is_fifo(const std::filesystem::path& path) {
    return std::filesystem::symlink_status(path).type() == std::filesystem::file_type::fifo;
}

// Runs `call` and returns its result, or nothing when it is still waiting after
// `limit`: then a writer opens and closes `fifo` once, which releases a reader stuck in
// open(2), so the call finishes and the test can fail instead of hanging.
template <class Call>
auto finishes_without_waiting(Call call, const std::filesystem::path& fifo,
                              std::chrono::seconds limit = std::chrono::seconds(5))
    -> std::optional<decltype(call())> {
    auto pending = std::async(std::launch::async, std::move(call));
    if (pending.wait_for(limit) == std::future_status::ready) return pending.get();
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
    pending.wait();
    return std::nullopt;
}

// Every write to a file fails with EFBIG ("File too large") while this lives, as on a
// full disk; the signal the limit would raise is ignored meanwhile.
struct NoRoomToWrite {
    rlimit saved{};
    struct sigaction saved_action {};
    NoRoomToWrite() {
        ::getrlimit(RLIMIT_FSIZE, &saved);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &saved_action);
        rlimit none{0, saved.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &none);
    }
    ~NoRoomToWrite() {
        ::setrlimit(RLIMIT_FSIZE, &saved);
        ::sigaction(SIGXFSZ, &saved_action, nullptr);
    }
    NoRoomToWrite(const NoRoomToWrite&) = delete;
    NoRoomToWrite& operator=(const NoRoomToWrite&) = delete;
};

}  // namespace kova::test
