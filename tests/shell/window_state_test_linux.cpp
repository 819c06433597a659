// Linux: the state file and folder are private (0600, 0700) and failures name the
// system's error.
#include <sys/stat.h>

#include <fstream>

#include "shell/window_state.hpp"
#include "shell_files.hpp"

namespace kova {
namespace {

TEST_F(ShellFiles, StateFileAndFolderArePrivate) {
    auto folder = root / "state" / "KOVA";
    ASSERT_TRUE(make_private_folder(folder));
    for (const auto& path : {root / "state", folder}) {
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << path;
    }
    auto file = window_state_file(folder);
    ASSERT_TRUE(save_window_state(file, {10, 20, 1000, 650}));
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ShellFiles, LoadAndSaveReportTheOperatingSystemsReason) {
    auto missing = load_window_state(root / "window.state");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "read window state: No such file or directory (os error 2)");

    auto unwritable = save_window_state(root / "no-such-folder" / "window.state", {0, 0, 900, 600});
    ASSERT_FALSE(unwritable);
    EXPECT_EQ(unwritable.error().text(), "write window state: No such file or directory (os error 2)");
}

TEST_F(ShellFiles, PrivateFolderFailsWhenAFileIsInTheWay) {
    std::ofstream(root / "state") << "not a folder";
    auto made = make_private_folder(root / "state" / "KOVA");
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().text(), "create folder " + (root / "state").string() + ": Not a directory (os error 20)");
}

}  // namespace
}  // namespace kova
