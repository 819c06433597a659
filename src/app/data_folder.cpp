#include "app/data_folder.hpp"

#include "platform/platform.hpp"

namespace kova {

namespace {

using Outcome = platform::LockAttempt::Outcome;

// Makes each of the program's own folders private; with the lock held, also removes
// the temporary files left in them (without it another window may be writing one).
void tidy_own_folders(const std::filesystem::path& data_dir, bool lock_held) {
    for (const auto& folder : platform::own_folders(data_dir)) {
        platform::tighten_folder(folder);
        if (lock_held) platform::remove_temp_files(folder);
    }
}

}  // namespace

DataFolderClaim claim_data_folder(const std::filesystem::path& data_dir) {
    DataFolderClaim claim;
    // A folder the user made read-only stays read-only: nothing is stored in it (its
    // group and other access still go).
    if (platform::is_read_only(data_dir)) {
        platform::tighten_folder(data_dir);
        claim.report = "Storage unavailable: the data folder is read-only, so nothing is stored in it and it is left "
                       "as it is.";
        return claim;
    }
    platform::LockAttempt attempt = platform::lock_file(data_dir / "kova.lock");
    switch (attempt.outcome) {
        case Outcome::Taken:
            claim.lock = std::move(attempt.lock);
            claim.storage_allowed = true;
            break;
        case Outcome::HeldElsewhere:
            claim.report = "Storage unavailable: another KOVA window is using the data folder.";
            return claim;
        case Outcome::Refused:
            claim.report = "Storage unavailable: kova.lock " + attempt.reason +
                           ", so the data folder cannot be kept to one window.";
            return claim;
        case Outcome::Unavailable:
            claim.storage_allowed = true;
            claim.report = "The data folder is not locked because kova.lock " + attempt.reason +
                           ", so another KOVA window could use it at the same time.";
            break;
    }
    tidy_own_folders(data_dir, attempt.outcome == Outcome::Taken);
    return claim;
}

}  // namespace kova
