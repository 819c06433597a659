// Linux: the data folder that start-up creates is private to the account, a key file
// that is not a plain file is refused without waiting, a lock file that cannot be
// taken keeps storage off, and start-up tightens the program's own folders and clears
// the temporary files an interrupted run left in them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <vector>

#include "app/app.hpp"
#include "app/storage.hpp"
#include "app/start_up.hpp"
#include "app/on_exit.hpp"
#include "app/record_response.hpp"
#include "startup_fixture.hpp"
#include "support/hostile_files.hpp"
#include "support/scripted_clock.hpp"
#include "support/temp_folder.hpp"
#include "support/temp_folder_linux.hpp"

namespace kova {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(StartupLinux, TheDataFolderIsCreatedWithMode0700) {
    test::TempHome home;
    test::ScriptedClock clock;
    App app = start_up(clock.clock());
    struct stat st {};
    ASSERT_EQ(::stat(home.data_dir().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(StartupTest, KeyFileThatIsNotAPlainFileIsReportedAndTheRunGoesOn) {
    for (const char* kind : {"fifo", "link to /dev/zero"}) {
        SCOPED_TRACE(kind);
        fs::create_directories(home.data_dir());
        fs::remove(key_file());
        if (std::string(kind) == "fifo") test::make_fifo(key_file());
        else fs::create_symlink("/dev/zero", key_file());

        auto app = test::finishes_without_waiting([&] { return start(); }, key_file());
        ASSERT_TRUE(app) << "start-up waited on the FIFO";
        EXPECT_EQ(app->status_message, "Encryption unavailable: read encryption key: not a regular file");
        EXPECT_TRUE(storage_of(*app).storage_ok());
        EXPECT_FALSE(storage_of(*app).encryption_ok());
        EXPECT_EQ(app->frame.current_frame_id, 1);
        EXPECT_TRUE(std::string(kind) == "fifo" ? test::is_fifo(key_file()) : fs::is_symlink(key_file()));
    }
}

// Whatever kova.lock is, a run that cannot take it neither opens the store nor makes
// a key, so two windows never write one log; the file is left as it was.
TEST_F(StartupTest, ALockFileThatCannotBeTakenKeepsStorageOffAndSaysWhy) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> plant;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"link to a file",
         [&](const fs::path& lock) {
             test::write_text(home.root / "other.lock", "");
             fs::create_symlink(home.root / "other.lock", lock);
         },
         "Storage unavailable: kova.lock is a symbolic link, so the data folder cannot be kept to one window."},
        {"dangling link", [&](const fs::path& lock) { fs::create_symlink(home.root / "nowhere", lock); },
         "Storage unavailable: kova.lock is a symbolic link, so the data folder cannot be kept to one window."},
        {"folder", [](const fs::path& lock) { fs::create_directory(lock); },
         "Storage unavailable: kova.lock is a folder, so the data folder cannot be kept to one window."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(home.data_dir());
        fs::create_directories(home.data_dir());
        c.plant(home.data_dir() / "kova.lock");
        App app = start();
        EXPECT_EQ(app.status_message, c.message);
        EXPECT_FALSE(storage_of(app).storage_ok());
        EXPECT_FALSE(storage_of(app).encryption_ok());
        EXPECT_FALSE(fs::exists(db()));
        EXPECT_FALSE(fs::exists(key_file()));
        EXPECT_FALSE(fs::exists(home.root / "nowhere"));
        EXPECT_NE(fs::symlink_status(home.data_dir() / "kova.lock").type(), fs::file_type::regular);
    }
}

TEST_F(StartupTest, ADamagedDatabaseTurnsStorageOffAndIsLeftAsItIs) {
    grant_consent_before_start();
    {
        App app = start();
        for (int i = 0; i < 40; ++i) {
            clock.advance(300ms);
            record_like(app);
        }
        on_exit(app);
    }
    std::string bytes = read_file(db());
    ASSERT_GT(bytes.size(), 4u * 4096);
    bytes.replace(3 * 4096, 4096, std::string(4096, '\x5A'));
    write_file(db(), bytes);

    App app = start();
    EXPECT_EQ(app.status_message.rfind("Storage unavailable: check database: kova.sqlite3 is damaged and is left as it is: ", 0),
              0u)
        << app.status_message;
    EXPECT_FALSE(storage_of(app).storage_ok());
    EXPECT_FALSE(storage_of(app).consent_granted());
    clock.advance(300ms);
    record_like(app);
    on_exit(app);
    EXPECT_EQ(read_file(db()), bytes);
}

// The program's three folders are made private, and never a folder above them.
TEST_F(StartupTest, OwnFoldersAreTightenedTo0700AndTheirParentsAreLeft) {
    { App first = start(); }
    const fs::path folders[] = {home.data_dir(), home.account_key().parent_path(), home.base() / "state" / "KOVA"};
    for (const fs::path& folder : folders) {
        fs::create_directories(folder);
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
        ASSERT_EQ(::chmod(folder.parent_path().c_str(), 0755), 0);
    }
    App app = start();
    EXPECT_TRUE(storage_of(app).storage_ok()) << app.status_message;
    for (const fs::path& folder : folders) {
        EXPECT_EQ(test::mode_of(folder), 0700u) << folder;
        EXPECT_EQ(test::mode_of(folder.parent_path()), 0755u) << folder.parent_path();
    }
}

// What a kill during an export, a key write or a window-state write leaves is gone
// after the next start; the window that holds the folder's lock does it, never a
// second one (whose start could come while the first writes such a file).
TEST_F(StartupTest, StartUpRemovesLeftoverTemporaryFilesOfItsOwnFolders) {
    { App first = start(); }
    const fs::path state = home.base() / "state" / "KOVA";
    fs::create_directories(state);
    const fs::path leftovers[] = {home.data_dir() / ".kova-export-Q1w2E3.tmp", home.data_dir() / "kova.tmp",
                                  home.account_key().parent_path() / "account-key.Zx9Yv8.tmp",
                                  state / "window.state.tmp", state / "imgui.ini.tmp"};
    const auto plant = [&] {
        for (const fs::path& file : leftovers) test::write_text(file, "[0.25,0.5]");
    };
    plant();
    fs::create_directory(home.data_dir() / "kept.tmp");  // a folder is not a temporary file
    test::write_text(home.root / "outside", "x");
    fs::create_symlink(home.root / "outside", home.data_dir() / "link.tmp");
    test::write_text(home.data_dir() / "kova-export-5.json", "{}");

    App first = start();
    ASSERT_TRUE(storage_of(first).storage_ok()) << first.status_message;
    EXPECT_TRUE(storage_of(first).encryption_ok()) << first.status_message;
    for (const fs::path& file : leftovers) EXPECT_FALSE(fs::exists(file)) << file;
    EXPECT_FALSE(fs::is_symlink(home.data_dir() / "link.tmp"));
    EXPECT_TRUE(fs::exists(home.root / "outside"));
    EXPECT_TRUE(fs::is_directory(home.data_dir() / "kept.tmp"));
    EXPECT_TRUE(fs::exists(home.data_dir() / "kova-export-5.json"));

    plant();
    App second = start();
    EXPECT_FALSE(storage_of(second).storage_ok());
    for (const fs::path& file : leftovers) EXPECT_TRUE(fs::exists(file)) << file;
}

}  // namespace
}  // namespace kova

namespace kova {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Modes the user set are kept: start-up only takes group and other access away, never
// gives back a bit the owner removed, and a folder or database made read-only is not
// used at all, with a message saying which.
TEST_F(StartupTest, ModesTheUserSetAreNarrowedButNeverWidened) {
    struct Case {
        const char* what;
        mode_t folder, database;              // set before the start
        mode_t folder_after, database_after;  // found after it
        const char* status;                   // nothing when storage is on
    };
    const Case cases[] = {
        {"shared folder and database", 0755, 0644, 0700, 0600, nullptr},
        {"group-readable database", 0700, 0640, 0700, 0600, nullptr},
        {"read-only folder", 0500, 0600, 0500, 0600,
         "Storage unavailable: the data folder is read-only, so nothing is stored in it and it is left as it is."},
        {"shared read-only folder", 0555, 0644, 0500, 0644,
         "Storage unavailable: the data folder is read-only, so nothing is stored in it and it is left as it is."},
        {"read-only database", 0700, 0400, 0700, 0400,
         "Storage unavailable: open SQLite: kova.sqlite3 is read-only, so nothing is stored in it and it is left as "
         "it is"},
        {"shared read-only database", 0700, 0444, 0700, 0400,
         "Storage unavailable: open SQLite: kova.sqlite3 is read-only, so nothing is stored in it and it is left as "
         "it is"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(home.data_dir());
        grant_consent_before_start();
        const std::string before = read_file(db());
        ASSERT_EQ(::chmod(db().c_str(), c.database), 0);
        ASSERT_EQ(::chmod(home.data_dir().c_str(), c.folder), 0);
        {
            App app = start();
            if (c.status) {
                EXPECT_EQ(app.status_message, c.status);
                EXPECT_FALSE(storage_of(app).storage_ok());
            } else {
                EXPECT_TRUE(storage_of(app).storage_ok()) << app.status_message;
                EXPECT_TRUE(storage_of(app).consent_granted());
            }
            clock.advance(300ms);
            record_like(app);
            on_exit(app);
        }
        EXPECT_EQ(test::mode_of(home.data_dir()), c.folder_after);
        EXPECT_EQ(test::mode_of(db()), c.database_after);
        if (c.status) {
            EXPECT_EQ(read_file(db()), before) << "a read-only database was written";
            EXPECT_FALSE(fs::exists(home.data_dir() / "kova.sqlite3-wal"));
        }
        ::chmod(home.data_dir().c_str(), 0700);
    }
}

// A data folder that cannot be made is named as the problem, not a file in it.
TEST(StartupLinux, ADataFolderThatCannotBeMadeIsNamedAsTheProblem) {
    test::TempHome home;
    test::ScriptedClock clock;
    const fs::path file = home.root.path / "a-file";
    test::write_text(file, "");
    struct Case {
        const char* what;
        std::optional<std::string> data_home, home_folder;
        fs::path data_dir;
    };
    const Case cases[] = {
        {"XDG_DATA_HOME names a file", file.string(), std::nullopt, file / "KOVA"},
        {"HOME lies below a file", std::nullopt, (file / "home").string(), file / "home" / ".local" / "share" / "KOVA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::ScopedEnv data("XDG_DATA_HOME", c.data_home);
        std::optional<test::ScopedEnv> home_env;
        if (c.home_folder) home_env.emplace("HOME", c.home_folder);
        App app = start_up(clock.clock());
        EXPECT_EQ(app.status_message, "Storage unavailable: the data folder " + c.data_dir.string() +
                                          " cannot be made: Not a directory (os error 20)");
        EXPECT_FALSE(storage_of(app).storage_ok());
        EXPECT_FALSE(storage_of(app).encryption_ok());
        EXPECT_EQ(storage_of(app).shown_data_dir(), c.data_dir);
    }
}

}  // namespace
}  // namespace kova
