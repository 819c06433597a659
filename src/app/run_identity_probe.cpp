#include "app/run_identity_probe.hpp"

#include "app/app.hpp"
#include "identity/probe.hpp"

namespace kova {

void run_identity_probe(App& app, std::int64_t now) {
    probe_session(app.probe_state, app.session_stats, app.signature_book, app.calibration, now);
}

}  // namespace kova
