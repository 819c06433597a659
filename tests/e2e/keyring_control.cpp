// Test tool: does to the session bus's GNOME Keyring what a viewer does.
//   kova_e2e_keyring lock          locks the login collection
//   kova_e2e_keyring unlock        unlocks it with $KOVA_TEST_KEYRING_PASSWORD (no prompt)
// Exit status 1 when the keyring refused.
#include <cstdio>
#include <cstring>

#include "support/keyring_control_linux.hpp"

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "lock") == 0) return kova::test::keyring::lock() ? 0 : 1;
    if (argc == 2 && std::strcmp(argv[1], "unlock") == 0 && kova::test::keyring::present()) {
        return kova::test::keyring::unlock() ? 0 : 1;
    }
    std::fprintf(stderr, "usage: %s lock|unlock (unlock reads $KOVA_TEST_KEYRING_PASSWORD)\n", argv[0]);
    return 2;
}
