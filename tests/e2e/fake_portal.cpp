// For end-to-end runs: serves the desktop portal's colour-scheme setting on the bus at
// argv[1] with the value argv[2] (1 dark, 0 or 2 light) until SIGTERM. Writes "ready"
// on standard output once it owns the portal's name.
#include <signal.h>

#include <cstdio>
#include <cstdlib>

#include "support/fake_portal.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <bus address> <color-scheme>\n", argv[0]);
        return 2;
    }
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    kova::FakePortal portal;
    portal.value = static_cast<dbus_uint32_t>(std::strtoul(argv[2], nullptr, 10));
    if (!portal.start(argv[1])) {
        std::fprintf(stderr, "cannot own the portal's name on %s\n", argv[1]);
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stop, &signal);
    portal.finish();
    return 0;
}
