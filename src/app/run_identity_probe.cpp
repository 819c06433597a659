#include "app/run_identity_probe.hpp"

#include "app/app.hpp"
#include "identity/probe.hpp"

namespace kova {

void run_identity_probe(App& app, std::int64_t now) {
    Identity& identity = app.identity;
    // Prepared again for each book revision, and whenever the viewer count disagrees.
    const SignatureBook& book = identity.viewers.book();
    if (identity.probe_book_revision != identity.viewers.revision() ||
        identity.probe_book.viewers != book.users.size()) {
        prepare_probe_book(identity.probe_book, identity.probe_state, book);
        identity.probe_book_revision = identity.viewers.revision();
    }
    probe_session(identity.probe_state, app.session.session_stats, book, identity.probe_book,
                  identity.calibration, now);
}

}  // namespace kova
