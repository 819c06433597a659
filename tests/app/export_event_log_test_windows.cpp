// Windows: a failing export names the system's error: its message and code.
#include <gtest/gtest.h>
#include <windows.h>

#include "common/error.hpp"
#include "app/export_event_log.hpp"
#include "app/long_jobs.hpp"
#include "export_fixture.hpp"

namespace kova {
namespace {

using namespace store_test;

TEST(ExportEventLog, WriteFailuresAreReportedWithTheSystemsText) {
    {
        // The folder is what is missing, not just the file, hence ERROR_PATH_NOT_FOUND.
        ExportFixture t("gone");
        export_event_log(t.app());
        wait_for_long_job(t.app());
        // The expected text comes from os_error_text because Windows words its messages in the
        // system's language.
        EXPECT_EQ(t.app().status_message, "Could not write export: " + os_error_text(ERROR_PATH_NOT_FOUND));
    }
    {
        ExportFixture t;
        // Putting a file where a directory stands is reported as access denied on Windows; the
        // directory must remain, with no leftover file beside it.
        std::filesystem::create_directory(t.export_path());
        export_event_log(t.app());
        wait_for_long_job(t.app());
        EXPECT_EQ(t.app().status_message, "Could not write export: " + os_error_text(ERROR_ACCESS_DENIED));
        EXPECT_EQ(other_files(t.dir.path), std::set<std::string>{t.export_path().filename().string()});
    }
}

}  // namespace
}  // namespace kova
