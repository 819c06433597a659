// Linux: the state files and folder are private (0600, 0700), anything but a plain
// file is refused without waiting, and failures name the system's error.
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "shell/window_state.hpp"
#include "shell_files.hpp"
#include "support/hostile_files.hpp"
#include "support/temp_folder_linux.hpp"

namespace kova {
namespace {

TEST_F(ShellFiles, StateFileAndFolderArePrivate) {
    auto folder = root / "state" / "KOVA";
    ASSERT_TRUE(make_private_folder(folder));
    // One call made both levels, so both are checked: the parent must not be left with wider
    // permissions than the folder itself.
    for (const auto& path : {root / "state", folder}) {
        // The word struct is needed here, because the function stat has the same name and hides
        // the type.
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        // st_mode also holds the file type, so the mask keeps just the permission bits.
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

    // Saving does not make the folder. The system's error is the same as for the load above, but
    // here it is the parent that is missing and not just the file.
    auto unwritable = save_window_state(root / "no-such-folder" / "window.state", {0, 0, 900, 600});
    ASSERT_FALSE(unwritable);
    EXPECT_EQ(unwritable.error().text(), "write window state: No such file or directory (os error 2)");
}

// A FIFO or a link to a device in place of the remembered window state is refused at
// once.
TEST_F(ShellFiles, WindowStateThatIsNotAPlainFileIsRefusedWithoutWaiting) {
    const auto file = window_state_file(root);
    test::make_fifo(file);
    // Opening a FIFO for reading normally blocks until a writer comes. The outer result is empty
    // if the load waited, and the inner one is the load's own answer, hence the two checks.
    auto fifo = test::finishes_without_waiting([&] { return load_window_state(file); }, file);
    ASSERT_TRUE(fifo) << "the window state read waited on the FIFO";
    ASSERT_FALSE(*fifo);
    EXPECT_EQ(fifo->error().text(), "read window state: not a regular file");

    // A link is refused as one, whether it leads to a device or to a good state file.
    std::filesystem::remove(file);
    // /dev/zero has no end, so a reader that followed the link and read until the end would not
    // return.
    std::filesystem::create_symlink("/dev/zero", file);
    auto device = load_window_state(file);
    ASSERT_FALSE(device);
    EXPECT_EQ(device.error().text(), "read window state: is a symbolic link, which is not followed");

    const auto elsewhere = root / "elsewhere.state";
    ASSERT_TRUE(save_window_state(elsewhere, {10, 20, 900, 600}));
    // Loading the target directly shows that it is good, so the refusal below can only come from
    // the link.
    ASSERT_TRUE(load_window_state(elsewhere));
    // create_symlink fails on a name that exists, so the earlier link has to go first.
    std::filesystem::remove(file);
    std::filesystem::create_symlink(elsewhere, file);
    auto linked = load_window_state(file);
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.error().text(), "read window state: is a symbolic link, which is not followed");
}

TEST_F(ShellFiles, InterfaceSettingsThatAreNotAPlainFileAreRefused) {
    const auto file = interface_settings_file(root);
    test::make_fifo(file);
    auto fifo = test::finishes_without_waiting([&] { return load_interface_settings(file); }, file);
    ASSERT_TRUE(fifo) << "the settings read waited on the FIFO";
    ASSERT_FALSE(*fifo);
    EXPECT_EQ(fifo->error().text(), "read interface settings: not a regular file");
}

TEST_F(ShellFiles, InterfaceSettingsAreWrittenPrivatelyAndReadBack) {
    const auto file = interface_settings_file(root);
    const std::string text = "[Window][Debug##Default]\nPos=60,60\nSize=400,400\n\n";
    // Declared outside the block so that the result outlives the changed umask, which ends before
    // the checks run.
    Result<void> saved;
    {
        // With a umask of 0 the system takes no bits off the mode of a new file, and the old file
        // is opened to everyone as 0777. The 0600 expected below can therefore come neither from
        // the umask nor from the file being replaced; the save has to set it.
        test::ScopedUmask open_umask(0);
        std::ofstream(file) << "older settings";
        std::filesystem::permissions(file, std::filesystem::perms::all);
        saved = save_interface_settings(file, text);
    }
    ASSERT_TRUE(saved) << saved.error().text();

    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto loaded = load_interface_settings(file);
    ASSERT_TRUE(loaded) << loaded.error().text();
    EXPECT_EQ(*loaded, text);
    EXPECT_FALSE(std::filesystem::exists(root / "imgui.ini.tmp"));
}

TEST_F(ShellFiles, PrivateFolderFailsWhenAFileIsInTheWay) {
    std::ofstream(root / "state") << "not a folder";
    // The folder asked for lies one level deeper, but the error names the parent, since that is
    // where the path meets a plain file.
    auto made = make_private_folder(root / "state" / "KOVA");
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().text(), "create folder " + (root / "state").string() + ": Not a directory (os error 20)");
}

}  // namespace
}  // namespace kova
