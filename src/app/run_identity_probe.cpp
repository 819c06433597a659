#include "app/run_identity_probe.hpp"

#include "app/app.hpp"
#include "identity/probe.hpp"

namespace kova {

void run_identity_probe(App& app, std::int64_t now) {
    Identity& identity = app.identity;
    // Prepared again for each book revision, and whenever the viewer count disagrees.
    if (identity.probe_book_revision != identity.book_revision ||
        identity.probe_book.viewers != identity.signature_book.users.size()) {
        prepare_probe_book(identity.probe_book, identity.probe_state, identity.signature_book);
        identity.probe_book_revision = identity.book_revision;
    }
    probe_session(identity.probe_state, app.session.session_stats, identity.signature_book, identity.probe_book,
                  identity.calibration, now);
}

}  // namespace kova
