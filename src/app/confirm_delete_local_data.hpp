// The deletion control: "Delete Local Data" asks, "Confirm Delete" deletes, "Cancel"
// takes the question back.
#pragma once

namespace kova {

struct App;

// "Delete Local Data": the confirmation row replaces the button.
void ask_to_delete_local_data(App& app);

// "Confirm Delete": deletes every stored row, then resets the learned state in memory
// and starts a new session with a new first frame. A failed deletion changes nothing
// in memory and keeps the confirmation showing.
void confirm_delete_local_data(App& app);

// "Cancel": the button comes back; nothing else changes.
void cancel_delete_local_data(App& app);

}  // namespace kova
