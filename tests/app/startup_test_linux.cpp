// Linux: the data folder that start-up creates is private to the account, and a key
// file that is not a plain file is refused without waiting.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/app.hpp"
#include "app/start_up.hpp"
#include "startup_fixture.hpp"
#include "support/hostile_files.hpp"
#include "support/scripted_clock.hpp"
#include "support/temp_folder.hpp"

namespace kova {
namespace {

namespace fs = std::filesystem;

// Calls start_up directly, not the fixture's start(), so the mode is read without first waiting
// for the store check to end.
TEST(StartupLinux, TheDataFolderIsCreatedWithMode0700) {
    test::TempHome home;
    test::ScriptedClock clock;
    App app = start_up(clock.clock());
    struct stat st {};
    ASSERT_EQ(::stat(home.data_dir().c_str(), &st), 0);
    // st_mode also carries the file type, so a private folder reads 040700; the mask leaves 0700
    // to compare.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(StartupTest, KeyFileThatIsNotAPlainFileIsReportedAndTheRunGoesOn) {
    for (const char* kind : {"fifo", "link to /dev/zero"}) {
        SCOPED_TRACE(kind);
        fs::create_directories(home.data_dir());
        // The second pass finds the first pass's FIFO still here, and create_symlink throws on an
        // existing name. A missing file, as on the first pass, is no error.
        fs::remove(key_file());
        if (std::string(kind) == "fifo") test::make_fifo(key_file());
        else fs::create_symlink("/dev/zero", key_file());

        // A plain blocking open of a FIFO for reading waits for a writer, and /dev/zero never
        // reaches an end, so reading either as a key could hang.
        auto app = test::finishes_without_waiting([&] { return start(); }, key_file());
        ASSERT_TRUE(app) << "start-up waited on the FIFO";
        EXPECT_EQ(app->status_message, "Encryption unavailable: read encryption key: not a regular file");
        EXPECT_TRUE(app->storage.storage_ok());
        EXPECT_FALSE(app->storage.encryption_ok());
        EXPECT_EQ(app->frame.current_frame_id, 1);
        // is_symlink looks at the link itself, not its target, so this fails if start-up put a new
        // key file in its place.
        EXPECT_TRUE(std::string(kind) == "fifo" ? test::is_fifo(key_file()) : fs::is_symlink(key_file()));
    }
}

}  // namespace
}  // namespace kova
