/*
 * Moves the learned state between the App and its store. Saving goes through the recorder and so
 * does nothing without one, while loading reads the store directly and needs both it and the key.
 */
#include "app/persist_artefacts.hpp"

#include "app/app.hpp"
#include "app/session_log.hpp"
#include "app/storage.hpp"
#include "store/artefacts.hpp"

namespace kova {

void persist_artefacts(App& app) {
    Storage& storage = storage_of(app);
    if (!storage.recorder()) return;
    const Identity& identity = app.identity;
    auto saved = storage.recorder()->record_artefacts(storage.key(), app.learning.reward_model,
                                                      identity.viewers.book(), identity.viewers.revision(),
                                                      identity.calibration);
    // This catches only an immediate refusal, such as a missing key; the write itself is queued
    // and has not necessarily been made yet.
    if (!saved) app.status_message = "Could not persist model artefacts: " + saved.error().text();
}

void load_artefacts(App& app) {
    Storage& storage = storage_of(app);
    Store* store = storage.store();
    if (!store || !storage.key()) return;
    LoadedArtefacts loaded = load_artefacts(*store, *storage.key());
    // Each artefact is taken on its own, so one that did not load leaves the other two unaffected.
    if (loaded.reward_model) app.learning.reward_model = std::move(*loaded.reward_model);
    if (loaded.signature_book) app.identity.viewers.replace(std::move(*loaded.signature_book));
    if (loaded.calibration) app.identity.calibration = *loaded.calibration;
}

}  // namespace kova
