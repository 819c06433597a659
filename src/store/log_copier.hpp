// Copies the write-ahead log into the database on a thread of its own, through a
// connection of its own, so that the disk writes of the copy never hold up the thread
// that asks for it. Each connection is used by one thread only: the store's by the
// thread that owns the Store, this one's by the copier's thread.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

struct sqlite3;

namespace kova {

struct LogCopier {
    std::string database;  // the file the store's connection opened

    std::mutex mutex;  // guards the fields below; never held during a copy
    std::condition_variable changed;
    bool requested = false;    // a copy is asked for and not yet begun
    bool copying = false;      // a copy is running
    bool stopping = false;     // the copier is being stopped
    bool unavailable = false;  // its connection could not be opened: copies are not made here
    int copies = 0;            // copies finished, for tests
    // Why the latest copy failed (the engine's message; a busy database is no failure,
    // the next copy goes on), empty after one that worked.
    std::string failure;

    std::thread thread;
};

// Starts the copier's thread for the database file `database` (the path the store's
// connection opened); its connection is opened by the first copy.
void start_log_copier(LogCopier& copier, std::string database);
// Asks for a copy; returns at once. False, asking nothing, when the copier cannot copy.
bool request_log_copy(LogCopier& copier);
// Waits until no copy is asked for or running.
void wait_for_log_copy(LogCopier& copier);
// Lets a running copy finish, drops one not begun, and joins the thread.
void stop_log_copier(LogCopier& copier);

}  // namespace kova
