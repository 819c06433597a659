// "Pause" of the Consent section.
#pragma once

namespace kova {

struct App;

// Writes the rows waiting for a busy database, then withdraws consent; nothing stored
// is deleted. Rows that still cannot be written, or a failed consent save, keep
// learning on, and the report says why.
void pause_local_learning(App& app);

}  // namespace kova
