// "Pause" of the Consent section.
#pragma once

namespace kova {

struct App;

// Withdraws consent; nothing stored is deleted. A failed consent save keeps learning
// on.
void pause_local_learning(App& app);

}  // namespace kova
