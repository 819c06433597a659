// The export of the App's event log into its data folder.
#pragma once

namespace kova {

struct App;

// Writes data_dir/kova-export-<ms>.json (streamed through a temporary file that is
// renamed only on success) and reports the outcome in status_message.
void export_event_log(App& app);

}  // namespace kova
