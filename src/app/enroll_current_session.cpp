#include "app/enroll_current_session.hpp"

#include <string>

#include "app/app.hpp"
#include "app/persist_artefacts.hpp"
#include "app/run_identity_probe.hpp"
#include "identity/enrolment.hpp"
#include "identity/signature.hpp"

namespace kova {

void enroll_current_session(App& app) {
    if (!app.storage.consent_granted()) {
        app.status_message = "Enable local learning before enrolling an identity signature.";
        return;
    }
    const SessionStats& stats = app.session.session_stats;
    if (stats.likes == 0) {
        app.status_message = "Add at least one like before enrolling this session.";
        return;
    }
    const std::int64_t now = app.now_ms();
    std::string name = enrolment_name(app.panel.enroll_name, app.identity.signature_book.users.size());
    const SessionSignature x = normalize_signature(compute_session_signature(stats, now));
    const UserSignature& record = enroll_signature(app.identity.signature_book, std::move(name), x, now);
    app.identity.book_changed();

    app.status_message = "Updated signature for " + record.display_name + " using " +
                         std::to_string(stats.frames_shown) + " frame(s) and " + std::to_string(stats.likes) +
                         " like(s).";
    persist_artefacts(app);  // a failed save replaces the message with its own report
    run_identity_probe(app, now);
}

void forget_signature(App& app, std::string_view user_id) {
    forget_viewer(app.identity.signature_book, user_id);
    app.identity.book_changed();
    persist_artefacts(app);
    run_identity_probe(app, app.now_ms());
    app.status_message = "Identity signature removed.";
}

}  // namespace kova
