// The viewer's own copy of the log: every session, frame and event as indented JSON.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "common/error.hpp"
#include "store/store.hpp"

namespace kova {

// Told the rows written so far (events, then frames, then sessions) every few thousand
// rows; false abandons the export.
using ExportProgress = std::function<bool(std::uint64_t rows_done)>;

// Writes data_dir/kova-export-<ms>.json, streamed through a private temporary file
// that is renamed into place only on success; `now_ms` gives the time once the
// document is ready. Returns the file's path. A failed query or column read is an
// error under "Could not export event log", a failed write one under "Could not write
// export", an abandoned export one under "Export abandoned"; no file is left behind by
// any of them.
Result<std::filesystem::path> write_event_log_export(Store& store, const std::filesystem::path& data_dir,
                                                     const std::function<std::int64_t()>& now_ms,
                                                     const ExportProgress& progress = {});

// The rows an export writes: events, frames and sessions.
Result<std::uint64_t> export_row_count(Store& store);

}  // namespace kova
