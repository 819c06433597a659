// The viewer's own copy of the log: every session, frame and event as indented JSON.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "common/error.hpp"
#include "store/store.hpp"

namespace kova {

// Writes data_dir/kova-export-<ms>.json, streamed through a private temporary file
// that is renamed into place only on success; `now_ms` gives the time once the
// document is ready. Returns the file's path. A failed query or column read is an
// error under "Could not export event log", a failed write one under "Could not write
// export"; no file is left behind by either.
Result<std::filesystem::path> write_event_log_export(Store& store, const std::filesystem::path& data_dir,
                                                     const std::function<std::int64_t()>& now_ms);

}  // namespace kova
