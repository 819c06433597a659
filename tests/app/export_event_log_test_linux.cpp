// Linux: the export is private, and a failing export names the system's error.
#include <gtest/gtest.h>

#include "app/export_event_log.hpp"
#include "app/long_jobs.hpp"
#include "export_fixture.hpp"
#include "support/temp_folder_linux.hpp"

namespace kova {
namespace {

using namespace store_test;

TEST(ExportEventLog, WriteFailuresAreReportedWithTheSystemsText) {
    {
        // Nothing creates the folder "gone", so the export has nowhere to put its file.
        ExportFixture t("gone");
        export_event_log(t.app());
        wait_for_long_job(t.app());
        EXPECT_EQ(t.app().status_message, "Could not write export: No such file or directory (os error 2)");
    }
    {
        ExportFixture t;
        // A directory already holds the export's name; the failed export must leave it there and
        // add no file of its own.
        std::filesystem::create_directory(t.export_path());
        export_event_log(t.app());
        wait_for_long_job(t.app());
        EXPECT_EQ(t.app().status_message, "Could not write export: Is a directory (os error 21)");
        EXPECT_EQ(other_files(t.dir.path), std::set<std::string>{t.export_path().filename().string()});
    }
}

TEST(ExportEventLog, TheExportIsPrivateWithAnOpenUmask) {
    ExportFixture t;
    {
        // A umask of 0 masks no permission bits, so 0600 must come from the export itself. The
        // wait belongs inside the block because the job may still be writing until it returns.
        test::ScopedUmask open_umask(0);
        export_event_log(t.app());
        wait_for_long_job(t.app());
    }
    EXPECT_EQ(test::mode_of(t.export_path()), 0600u);
}

}  // namespace
}  // namespace kova
