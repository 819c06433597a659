// Linux: the data folder that start-up creates is private to the account.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/app.hpp"
#include "support/test_env.hpp"

namespace kova {
namespace {

TEST(StartupLinux, TheDataFolderIsCreatedWithMode0700) {
    test::TempHome home;
    test::ScriptedClock clock;
    App app = App::make_new(clock.clock());
    struct stat st {};
    ASSERT_EQ(::stat(home.data_dir().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace kova
