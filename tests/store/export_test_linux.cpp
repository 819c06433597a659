// Linux: a failing export names the system's error.
#include <gtest/gtest.h>

#include "export_fixture.hpp"
#include "store/export.hpp"

namespace kova {
namespace {

using namespace store_test;

TEST(ExportEventLog, WriteFailuresAreReportedWithTheSystemsText) {
    {
        ExportFixture t;
        // No folder of this name exists, so the export has nowhere to create its file.
        t.app().data_dir = t.dir / "gone";
        export_event_log(t.app());
        EXPECT_EQ(t.app().status_message, "Could not write export: No such file or directory (os error 2)");
    }
    {
        ExportFixture t;
        // A folder already holds the export's name, so the finished file cannot take it.
        std::filesystem::create_directory(t.export_path());
        export_event_log(t.app());
        EXPECT_EQ(t.app().status_message, "Could not write export: Is a directory (os error 21)");
        // Only the blocking folder may be left; a temporary file from the failed export would show
        // up here as a second name.
        EXPECT_EQ(other_files(t.dir.path), std::set<std::string>{t.export_path().filename().string()});
    }
}

}  // namespace
}  // namespace kova
