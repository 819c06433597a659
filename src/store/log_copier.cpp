#include "store/log_copier.hpp"

#include <sqlite3.h>

#include "platform/threads.hpp"

namespace kova {
namespace {

// The copier's own connection: read-write, never creating a database, never through a
// symbolic link (the store's own path is its folder's real one, as the store's
// connection uses it), no mutex (only its thread uses it), and the store's synchronous
// setting, which decides how a copy reaches the disk.
sqlite3* open_copier_connection(const std::string& database) {
    sqlite3* db = nullptr;
    constexpr int kFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
    if (database.empty() || sqlite3_open_v2(database.c_str(), &db, kFlags, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_exec(db, "PRAGMA synchronous='NORMAL'", nullptr, nullptr, nullptr);
    return db;
}

void run_copier(LogCopier& copier) {
    // The copy's own work (besides waiting for the disk) takes idle time, not a frame's.
    platform::lower_this_thread_priority();
    sqlite3* db = nullptr;
    std::unique_lock lock(copier.mutex);
    while (true) {
        copier.changed.wait(lock, [&] { return copier.requested || copier.stopping; });
        if (copier.stopping) break;
        copier.requested = false;
        copier.copying = true;
        lock.unlock();
        if (!db) db = open_copier_connection(copier.database);
        // Without waiting for readers or writers; what it leaves is copied next time.
        std::string failure;
        if (db) {
            const int rc = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            if (rc != SQLITE_OK && (rc & 0xff) != SQLITE_BUSY && (rc & 0xff) != SQLITE_LOCKED) failure = sqlite3_errmsg(db);
        }
        lock.lock();
        copier.failure = std::move(failure);
        copier.copying = false;
        copier.unavailable = db == nullptr;
        ++copier.copies;
        copier.changed.notify_all();
    }
    copier.requested = false;
    copier.changed.notify_all();
    lock.unlock();
    sqlite3_close_v2(db);
}

}  // namespace

void start_log_copier(LogCopier& copier, std::string database) {
    copier.database = std::move(database);
    copier.thread = std::thread(run_copier, std::ref(copier));
}

bool request_log_copy(LogCopier& copier) {
    {
        std::lock_guard lock(copier.mutex);
        if (copier.unavailable || copier.stopping) return false;
        copier.requested = true;
    }
    copier.changed.notify_all();
    return true;
}

void wait_for_log_copy(LogCopier& copier) {
    std::unique_lock lock(copier.mutex);
    copier.changed.wait(lock, [&] { return !copier.requested && !copier.copying; });
}

void stop_log_copier(LogCopier& copier) {
    {
        std::lock_guard lock(copier.mutex);
        copier.stopping = true;
    }
    copier.changed.notify_all();
    if (copier.thread.joinable()) copier.thread.join();
}

}  // namespace kova
