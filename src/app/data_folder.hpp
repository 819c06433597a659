// The data folder's lock and start-up's care of the program's own folders.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/files.hpp"

namespace kova {

// What start-up may do with the data folder once it has tried the folder's lock.
struct DataFolderClaim {
    // Held for the whole run when it was taken.
    platform::FileLock lock;
    // False when another process holds the lock or the lock file cannot be taken:
    // the run then goes without store and key, so there is never a second writer.
    bool storage_allowed = false;
    // For status_message: why storage is off, or that the folder runs unlocked.
    std::optional<std::string> report;
};

// Tries kova.lock in `data_dir`. With the lock, the program's own folders are made
// private to the owner and lose the temporary files an interrupted run left in them.
// A file system without locks keeps storage (the folders are still made private), and
// the report says that the folder runs unlocked. A data folder the user made read-only
// is not used, and the report says so.
DataFolderClaim claim_data_folder(const std::filesystem::path& data_dir);

}  // namespace kova
