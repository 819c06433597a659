// What the panels show of the App's storage, read through the App's door: the
// storage itself stays out of their sight (app/storage.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/app.hpp"

namespace kova {

// The long storage work that runs beside the window, one at a time.
enum class JobKind : std::uint8_t { Export, Deletion };

// How far it is: rows done of rows in all.
struct JobProgress {
    JobKind kind = JobKind::Export;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
};

// "Exporting the event log: 1200 of 5000 rows": what the status bar says beside the
// job's bar.
std::string job_progress_text(const JobProgress& progress);

struct StorageView {
    bool storage_ok = false;       // the store opened
    bool consent_granted = false;  // rows are being written
    bool encryption_ok = false;    // the artefact key loaded
    std::optional<JobProgress> job;  // the export or deletion under way
    bool checking = false;           // the store's start-up check runs
};

StorageView storage_view(const App& app);

// The data folder, as the status bar names it.
const std::filesystem::path& data_folder(const App& app);

}  // namespace kova
