#include "app/persist_artefacts.hpp"

#include "app/app.hpp"
#include "store/artefacts.hpp"

namespace kova {

namespace {

// The book is sealed and stored only when it changed since it was last stored whole.
Result<void> save_all(App& app) {
    if (!app.store) return fail("store unavailable");
    if (!app.store_key) return fail("encryption unavailable");
    const bool book_stored = app.stored_book_revision == app.book_revision;
    auto saved = save_artefacts(*app.store, *app.store_key, app.reward_model,
                                book_stored ? nullptr : &app.signature_book, app.calibration);
    if (saved) app.stored_book_revision = app.book_revision;
    return saved;
}

}  // namespace

void persist_artefacts(App& app) {
    if (!app.consent_granted) return;
    if (auto r = save_all(app); !r) app.status_message = "Could not persist model artefacts: " + r.error().text();
}

void load_artefacts(App& app) {
    if (!app.store || !app.store_key) return;
    LoadedArtefacts loaded = load_artefacts(*app.store, *app.store_key);
    if (loaded.reward_model) app.reward_model = std::move(*loaded.reward_model);
    if (loaded.signature_book) {
        app.signature_book = std::move(*loaded.signature_book);
        app.book_changed();
    }
    if (loaded.calibration) app.calibration = *loaded.calibration;
}

}  // namespace kova
