#include "app/run_identity_probe.hpp"

#include "app/app.hpp"
#include "identity/probe.hpp"

namespace kova {

void run_identity_probe(App& app, std::int64_t now) {
    // Prepared again for each book revision, and whenever the viewer count disagrees.
    if (app.probe_book_revision != app.book_revision || app.probe_book.viewers != app.signature_book.users.size()) {
        prepare_probe_book(app.probe_book, app.probe_state, app.signature_book);
        app.probe_book_revision = app.book_revision;
    }
    probe_session(app.probe_state, app.session_stats, app.signature_book, app.probe_book, app.calibration, now);
}

}  // namespace kova
