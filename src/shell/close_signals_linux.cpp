// Close requests on Linux: SIGINT, SIGTERM and SIGHUP (the terminal that started the
// program went away) set a flag that the frame loop reads.
// The loop wakes at least every 16 ms (every 250 ms while the window is iconified), so
// the handler need not wake it.
#include "shell/close_signals.hpp"

#include <csignal>

namespace kova {

namespace {

volatile std::sig_atomic_t close_signal_received = 0;

extern "C" void on_close_signal(int) { close_signal_received = 1; }

}  // namespace

struct CloseRequests::Saved {
    struct sigaction previous_int {};
    struct sigaction previous_term {};
    struct sigaction previous_hup {};
};

void CloseRequests::Restore::operator()(Saved* saved) const {
    sigaction(SIGINT, &saved->previous_int, nullptr);
    sigaction(SIGTERM, &saved->previous_term, nullptr);
    sigaction(SIGHUP, &saved->previous_hup, nullptr);
    delete saved;
}

CloseRequests CloseRequests::catch_them() {
    close_signal_received = 0;
    CloseRequests requests;
    requests.saved.reset(new Saved);
    struct sigaction action {};
    action.sa_handler = on_close_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &requests.saved->previous_int);
    sigaction(SIGTERM, &action, &requests.saved->previous_term);
    sigaction(SIGHUP, &action, &requests.saved->previous_hup);
    return requests;
}

bool CloseRequests::arrived() const { return close_signal_received != 0; }

}  // namespace kova
