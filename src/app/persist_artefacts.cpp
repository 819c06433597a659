#include "app/persist_artefacts.hpp"

#include "app/app.hpp"
#include "app/session_log.hpp"
#include "store/artefacts.hpp"

namespace kova {

void persist_artefacts(App& app) {
    if (!app.storage.recorder) return;
    const Identity& identity = app.identity;
    auto saved = app.storage.recorder->record_artefacts(app.storage.store_key, app.learning.reward_model,
                                                        identity.signature_book, identity.book_revision,
                                                        identity.calibration);
    reported_write(app, saved, "Could not persist model artefacts: ");
}

void load_artefacts(App& app) {
    Store* store = app.storage.store();
    if (!store || !app.storage.store_key) return;
    LoadedArtefacts loaded = load_artefacts(*store, *app.storage.store_key);
    if (loaded.reward_model) app.learning.reward_model = std::move(*loaded.reward_model);
    if (loaded.signature_book) {
        app.identity.signature_book = std::move(*loaded.signature_book);
        app.identity.book_changed();
    }
    if (loaded.calibration) app.identity.calibration = *loaded.calibration;
}

}  // namespace kova
