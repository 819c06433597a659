/*
 * Adds the running session to the viewer book as a signature, or removes a viewer from it. Both
 * paths edit the book through change(), then persist the artefacts and rerun the probe, so the
 * verdict reflects the edited book.
 */
#include "app/enroll_current_session.hpp"

#include <string>

#include "app/app.hpp"
#include "app/persist_artefacts.hpp"
#include "app/storage.hpp"
#include "app/run_identity_probe.hpp"
#include "identity/enrolment.hpp"
#include "identity/signature.hpp"

namespace kova {

void enroll_current_session(App& app) {
    if (!storage_of(app).consent_granted()) {
        app.status_message = "Enable local learning before enrolling an identity signature.";
        return;
    }
    const SessionStats& stats = app.session.session_stats;
    if (stats.likes == 0) {
        app.status_message = "Add at least one like before enrolling this session.";
        return;
    }
    // One reading dates the signature, the enrolment and the probe alike.
    const std::int64_t now = app.now_ms();
    std::string name = enrolment_name(app.panel.enroll_name, app.identity.viewers.book().users.size());
    const SessionSignature x = normalize_signature(compute_session_signature(stats, now));
    // change() moves the book's revision, which marks the probe's prepared copy as stale. The
    // record is a reference, so the message is built from it before anything else can alter the
    // book.
    const UserSignature& record = app.identity.viewers.change([&](SignatureBook& book) -> const UserSignature& {
        return enroll_signature(book, std::move(name), x, now);
    });

    app.status_message = "Updated signature for " + record.display_name + " using " +
                         std::to_string(stats.frames_shown) + " frame(s) and " + std::to_string(stats.likes) +
                         " like(s).";
    persist_artefacts(app);  // a failed save replaces the message with its own report
    run_identity_probe(app, now);
}

void forget_signature(App& app, std::string_view user_id) {
    app.identity.viewers.change([&](SignatureBook& book) { forget_viewer(book, user_id); });
    persist_artefacts(app);
    run_identity_probe(app, app.now_ms());
    app.status_message = "Identity signature removed.";
}

}  // namespace kova
