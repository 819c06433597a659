// The theme query against a real message bus: a private dbus-daemon and a stand-in for
// the desktop portal's Settings interface that answers as the test tells it.
#include "shell/theme.hpp"
#include "support/temp_folder.hpp"

#include <dbus/dbus.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_portal.hpp"

// POSIX leaves this declaration to the program; it hands the test's own environment on to the
// daemon.
extern char** environ;

namespace kova {
namespace {

// Gives each case its own daemon, socket and fake portal, and points the session bus variable at
// them. A case that wants a portal calls serve() before it queries; without that the bus runs with
// no portal on it.
class PortalTheme : public ::testing::Test {
protected:
    void SetUp() override {
        // The same socket path serves as the daemon's listening address, as the sign that it is
        // up, and as the address clients connect to.
        address = "unix:path=" + (folder / "bus").string();
        // Left empty if the variable was not set, so that TearDown can tell unset from set to an
        // empty text.
        if (const char* old = getenv("DBUS_SESSION_BUS_ADDRESS")) saved_address = old;

        // A bus of its own: no service activation, everyone may own and call anything.
        std::ofstream(folder / "bus.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>" << address << "</listen>"
               "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
               "<allow eavesdrop=\"true\"/>"
               "<allow own=\"*\"/></policy></busconfig>\n";
        std::string config = "--config-file=" + (folder / "bus.conf").string();
        // argv wants writable pointers and a null at the end. With --nofork the daemon stays the
        // spawned process, so its pid is the one TearDown stops and waits for.
        std::vector<char*> argv = {const_cast<char*>("dbus-daemon"), config.data(), const_cast<char*>("--nofork"),
                                   const_cast<char*>("--nopidfile"), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        int spawned = posix_spawnp(&daemon, "dbus-daemon", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // A skip here leaves out the test body, but TearDown still runs and has to cope with a
        // half-finished setup.
        if (spawned != 0) GTEST_SKIP() << "dbus-daemon is not installed";
        // The daemon creates its socket some time after the spawn returns; this waits up to about
        // two seconds (200 times 10 ms).
        for (int i = 0; i < 200 && !std::filesystem::exists(folder / "bus"); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!std::filesystem::exists(folder / "bus")) GTEST_SKIP() << "dbus-daemon did not start";
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }

    void TearDown() override {
        // The portal ends while its bus is still running. This is also reached when serve() was
        // never called, so finish() has to accept a portal that was not started.
        portal.finish();
        // libdbus reads the session bus address once per process; forget it for the
        // next case's bus.
        dbus_shutdown();
        // The check matters: kill with pid -1 would signal every process the user may signal.
        if (daemon > 0) {
            kill(daemon, SIGTERM);
            // Collects the ended daemon so that no zombie is left and the next case starts after
            // it is gone.
            waitpid(daemon, nullptr, 0);
        }
        if (saved_address) {
            setenv("DBUS_SESSION_BUS_ADDRESS", saved_address->c_str(), 1);
        } else {
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
        }
    }

    void serve(PortalKind kind, dbus_uint32_t value) {
        // Kind and value are set before the start, so the first query already gets the intended
        // answer.
        portal.kind = kind;
        portal.value = value;
        // A failure returns from serve() only; the calling test goes on and fails at its own
        // checks.
        ASSERT_TRUE(portal.start(address));
    }

    test::TempDir temp;
    // Initialised from temp, which therefore has to be declared first.
    std::filesystem::path folder = temp.path;
    std::string address;
    std::optional<std::string> saved_address;
    pid_t daemon = -1;
    FakePortal portal;
};

TEST_F(PortalTheme, ReadsTheAppearanceColourSchemeWithReadOne) {
    serve(PortalKind::ReadOne, 0);
    EXPECT_EQ(read_desktop_color_scheme(), 0u);
    auto calls = portal.seen();
    // Exactly one call: once ReadOne has answered, Read is not tried.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, "ReadOne");
    EXPECT_EQ(calls[0].name_space, "org.freedesktop.appearance");
    EXPECT_EQ(calls[0].key, "color-scheme");
}

TEST_F(PortalTheme, FallsBackToReadOnAnOlderPortal) {
    serve(PortalKind::ReadOnly, 2);
    EXPECT_EQ(read_desktop_color_scheme(), 2u);
    auto calls = portal.seen();
    // The refused ReadOne comes first and Read follows, so an older portal costs two calls.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].method, "ReadOne");
    EXPECT_EQ(calls[1].method, "Read");
}

TEST_F(PortalTheme, GivesUpAfterTheTimeoutWhenThePortalIsSilent) {
    serve(PortalKind::Silent, 1);
    auto started = std::chrono::steady_clock::now();
    // The portal holds a valid 1 but does not answer, so anything other than nullopt would be an
    // invented result.
    EXPECT_EQ(read_desktop_color_scheme(200), std::nullopt);
    auto took = std::chrono::steady_clock::now() - started;
    // The lower bound shows that the query really waited, with 50 ms of slack below the timeout of
    // 200.
    EXPECT_GE(took, std::chrono::milliseconds(150));
    EXPECT_LT(took, std::chrono::milliseconds(1000)) << "a silent portal is asked once";
}

// The daemon is running but nobody owns the portal's name, and this bus starts no services on
// demand.
TEST_F(PortalTheme, NoPortalOnTheBusGivesNothing) {
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(read_desktop_color_scheme(200), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1000));
}

TEST_F(PortalTheme, NoBusGivesNothing) {
    // Replaces the address set in SetUp with a socket that does not exist; TearDown puts the
    // original value back.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (folder / "missing").string()).c_str(), 1);
    EXPECT_EQ(read_desktop_color_scheme(200), std::nullopt);
}

// Polls the watcher as the frame loop does, for up to two seconds.
std::optional<std::uint32_t> next_change(ThemeWatcher& watcher) {
    for (int i = 0; i < 200; ++i) {
        if (auto scheme = watcher.changed_color_scheme()) return scheme;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Running out of time returns nullopt, so a lost signal fails the comparison in the test
    // instead of hanging it.
    return std::nullopt;
}

TEST_F(PortalTheme, FollowsTheColourSchemeWhileRunning) {
    serve(PortalKind::ReadOne, 1);
    ThemeWatcher watcher = ThemeWatcher::start();
    ASSERT_NE(watcher.subscription, nullptr);
    EXPECT_EQ(watcher.changed_color_scheme(), std::nullopt);  // nothing announced yet

    // Sent first on purpose: a watcher that ignored the key would report 7 before the 2.
    portal.announce("org.freedesktop.appearance", "accent-color", 7);
    portal.announce("org.freedesktop.appearance", "color-scheme", 2);
    EXPECT_EQ(next_change(watcher), 2u);
    // Going back to the value served at the start still counts as a change.
    portal.announce("org.freedesktop.appearance", "color-scheme", 1);
    EXPECT_EQ(next_change(watcher), 1u);
    EXPECT_EQ(watcher.changed_color_scheme(), std::nullopt);  // each change is told once
}

TEST_F(PortalTheme, WatcherWithoutABusNeverReportsAChange) {
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (folder / "missing").string()).c_str(), 1);
    ThemeWatcher watcher = ThemeWatcher::start();
    // With no bus there is no subscription, and polling such a watcher must still work.
    EXPECT_EQ(watcher.subscription, nullptr);
    EXPECT_EQ(watcher.changed_color_scheme(), std::nullopt);
}

}  // namespace
}  // namespace kova
