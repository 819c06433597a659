// Saving the App's three learned artefacts into its store, and loading them back.
#pragma once

namespace kova {

struct App;

// Seals and stores "reward_model", "signature_book" and "calibration" through the
// recorder, so only with consent, the book only when it changed since it was last
// stored; on failure sets status_message to "Could not persist model artefacts: " +
// chain.
void persist_artefacts(App& app);

// Replaces the App's artefacts with whichever of the three stored ones open and
// parse under the App's key; the others keep their values and failures are silent.
void load_artefacts(App& app);

}  // namespace kova
