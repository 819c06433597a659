// Saving and loading the window state and interface settings files, and the shell's
// private folder.
#include <fstream>
#include <string>
#include <vector>

#include "shell/window_state.hpp"
#include "shell_files.hpp"

namespace kova {
namespace {

// The second save goes over an existing file, so replacing is covered as well as creating; the
// loaded rectangle must be the second one.
TEST_F(ShellFiles, SavedStateLoadsBackAndReplacesTheOldFile) {
    auto file = window_state_file(root);
    ASSERT_TRUE(save_window_state(file, {10, 20, 1000, 650}));
    ASSERT_TRUE(save_window_state(file, {30, 40, 1200, 800}));
    auto loaded = load_window_state(file);
    ASSERT_TRUE(loaded) << loaded.error().text();
    EXPECT_EQ(*loaded, (WindowRect{30, 40, 1200, 800}));

    // Listing the whole folder catches a leftover under any name, so the check does not depend on
    // what the temporary file is called.
    std::vector<std::filesystem::path> names;
    for (const auto& entry : std::filesystem::directory_iterator(root)) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::filesystem::path>{"window.state"}) << "the temporary file must be gone";
}

TEST_F(ShellFiles, DamagedFileIsReportedWithItsReason) {
    auto file = window_state_file(root);
    // The stream is a temporary object, so it is flushed and closed at the end of this statement,
    // before the load opens the file.
    std::ofstream(file, std::ios::binary) << "kova-window 1\nx 1\n";
    auto loaded = load_window_state(file);
    ASSERT_FALSE(loaded);
    // Width and height are missing too, but y is the one named. The parser's reason follows the
    // name of the operation.
    EXPECT_EQ(loaded.error().text(), "read window state: missing entry: \"y\"");
}

TEST_F(ShellFiles, PrivateFolderIsMadeWithItsParents) {
    auto folder = root / "state" / "KOVA";
    ASSERT_TRUE(make_private_folder(folder));
    ASSERT_TRUE(make_private_folder(folder)) << "an existing folder is fine";
    EXPECT_TRUE(std::filesystem::is_directory(root / "state"));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
}

TEST_F(ShellFiles, InterfaceSettingsAreReadBackAndTheTemporaryFileIsGone) {
    const auto file = interface_settings_file(root);
    const std::string text = "[Window][Debug##Default]\nPos=60,60\nSize=400,400\n\n";
    // The second save has to replace this text whole; an append would leave it in front of the new
    // settings.
    ASSERT_TRUE(save_interface_settings(file, "older settings"));
    auto saved = save_interface_settings(file, text);
    ASSERT_TRUE(saved) << saved.error().text();
    auto loaded = load_interface_settings(file);
    ASSERT_TRUE(loaded) << loaded.error().text();
    EXPECT_EQ(*loaded, text);
    EXPECT_FALSE(std::filesystem::exists(root / "imgui.ini.tmp"));
}

}  // namespace
}  // namespace kova
