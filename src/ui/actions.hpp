// What the panels' controls do to the App: the mode switch and the privacy controls.
// Each runs to completion inside the update whose widget was pressed.
#pragma once

#include "reward/mode.hpp"

namespace kova {

struct App;

// Selects `mode` and logs the switch as an event named after it; the status line then
// reads "Mode: " + its stored name. Selecting the current mode does nothing.
void switch_mode(App& app, Mode mode);

// "Enable Local Learning": persists consent, then stores the running session, the frame
// on screen and the artefacts held in memory.
void enable_local_learning(App& app);

// "Pause": withdraws consent; nothing stored is deleted.
void pause_local_learning(App& app);

// "Confirm Delete": deletes every stored row, then resets the learned state in memory
// and starts a new session with a new first frame. A failed deletion changes nothing
// in memory and keeps the confirmation showing.
void confirm_delete_local_data(App& app);

}  // namespace kova
