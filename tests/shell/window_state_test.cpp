#include "shell/window_state.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/hostile_files.hpp"

namespace kova {
namespace {

class ShellFiles : public ::testing::Test {
protected:
    test::TempDir temp;
    std::filesystem::path root = temp.path;
};

TEST(WindowStateText, RoundTripsThroughItsTextForm) {
    for (WindowRect rect : {WindowRect{0, 0, 1100, 720}, WindowRect{-1920, -40, 900, 600}, WindowRect{3840, 2160, 2560, 1440}}) {
        auto parsed = parse_window_state(format_window_state(rect));
        ASSERT_TRUE(parsed) << parsed.error().text();
        EXPECT_EQ(*parsed, rect);
    }
}

TEST(WindowStateText, AcceptsEntriesInAnyOrderAndBlankLines) {
    auto parsed = parse_window_state("kova-window 1\n\nheight 650\nwidth 1000\ny 140\nx 210");
    ASSERT_TRUE(parsed) << parsed.error().text();
    EXPECT_EQ(*parsed, (WindowRect{210, 140, 1000, 650}));
}

TEST(WindowStateText, RejectsDamagedText) {
    struct Case {
        const char* text;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"", "not a window state file"},
        {"x 1\ny 2\nwidth 900\nheight 600\n", "not a window state file"},
        {"kova-window 2\nx 1\ny 2\nwidth 900\nheight 600\n", "not a window state file"},
        {"kova-window 1\nx 1\ny 2\nwidth 900\n", "missing entry: \"height\""},
        {"kova-window 1\nx 1\nx 1\ny 2\nwidth 900\nheight 600\n", "repeated entry: \"x\""},
        {"kova-window 1\nx 1\ny 2\nwidth 900\nheight 600\ndepth 3\n", "unknown entry: \"depth\""},
        {"kova-window 1\nx 1\ny two\nwidth 900\nheight 600\n", "y: not a whole number: \"two\""},
        {"kova-window 1\nx 1\ny 2 \nwidth 900\nheight 600\n", "y: not a whole number: \"2 \""},
        {"kova-window 1\nx 1\ny\nwidth 900\nheight 600\n", "malformed line: \"y\""},
        {"kova-window 1\nx 99999999999\ny 2\nwidth 900\nheight 600\n", "x: not a whole number: \"99999999999\""},
        {"kova-window 1\nx 1\ny 2\nwidth 2000000\nheight 600\n", "width: number out of range: 2000000"},
        {"kova-window 1\nx 1\ny 2\nwidth 0\nheight 600\n", "window size is not positive"},
        {"kova-window 1\nx 1\ny 2\nwidth 900\nheight -600\n", "window size is not positive"},
    };
    for (const Case& c : cases) {
        auto parsed = parse_window_state(c.text);
        ASSERT_FALSE(parsed) << c.text;
        EXPECT_EQ(parsed.error().text(), c.error) << c.text;
    }
}

TEST_F(ShellFiles, SavedStateLoadsBackAndReplacesTheOldFile) {
    auto file = window_state_file(root);
    ASSERT_TRUE(save_window_state(file, {10, 20, 1000, 650}));
    ASSERT_TRUE(save_window_state(file, {30, 40, 1200, 800}));
    auto loaded = load_window_state(file);
    ASSERT_TRUE(loaded) << loaded.error().text();
    EXPECT_EQ(*loaded, (WindowRect{30, 40, 1200, 800}));

    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(root)) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"window.state"}) << "the temporary file must be gone";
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

TEST_F(ShellFiles, DamagedFileIsReportedWithItsReason) {
    auto file = window_state_file(root);
    std::ofstream(file) << "kova-window 1\nx 1\n";
    auto loaded = load_window_state(file);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().text(), "read window state: missing entry: \"y\"");
}

// A FIFO or a link to a device in place of the remembered window state is refused at
// once.
TEST_F(ShellFiles, WindowStateThatIsNotAPlainFileIsRefusedWithoutWaiting) {
    const auto file = window_state_file(root);
    test::make_fifo(file);
    auto fifo = test::finishes_without_waiting([&] { return load_window_state(file); }, file);
    ASSERT_TRUE(fifo) << "the window state read waited on the FIFO";
    ASSERT_FALSE(*fifo);
    EXPECT_EQ(fifo->error().text(), "read window state: not a regular file");

    std::filesystem::remove(file);
    std::filesystem::create_symlink("/dev/zero", file);
    auto device = load_window_state(file);
    ASSERT_FALSE(device);
    EXPECT_EQ(device.error().text(), "read window state: not a regular file");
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
    Result<void> saved;
    {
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

TEST_F(ShellFiles, PrivateFolderIsMadeWithItsParents) {
    auto folder = root / "state" / "KOVA";
    ASSERT_TRUE(make_private_folder(folder));
    ASSERT_TRUE(make_private_folder(folder)) << "an existing folder is fine";
    for (const auto& path : {root / "state", folder}) {
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u) << path;
    }
}

TEST_F(ShellFiles, PrivateFolderFailsWhenAFileIsInTheWay) {
    std::ofstream(root / "state") << "not a folder";
    auto made = make_private_folder(root / "state" / "KOVA");
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().text(), "create folder " + (root / "state").string() + ": Not a directory (os error 20)");
}

TEST(ClampToWorkAreas, FitsTheRectangleToAMonitor) {
    const std::vector<WindowRect> one = {{0, 0, 1920, 1050}};
    // Two monitors side by side; the right one is smaller and lower.
    const std::vector<WindowRect> two = {{0, 0, 1920, 1050}, {1920, 200, 1280, 994}};
    struct Case {
        const char* name;
        WindowRect in;
        std::vector<WindowRect> areas;
        WindowRect out;
    };
    const std::vector<Case> cases = {
        {"inside stays", {100, 80, 1100, 720}, one, {100, 80, 1100, 720}},
        {"hanging off the right moves left", {1500, 80, 1100, 720}, one, {820, 80, 1100, 720}},
        {"above the top moves down", {100, -300, 1100, 720}, one, {100, 0, 1100, 720}},
        {"far away lands on the first area", {9000, 9000, 1100, 720}, one, {820, 330, 1100, 720}},
        {"too large is cut to the area", {-50, -50, 2500, 1400}, one, {0, 0, 1920, 1050}},
        {"too small grows to the minimum", {10, 10, 300, 200}, one, {10, 10, 900, 600}},
        {"mostly on the second monitor stays there", {2000, 300, 1100, 720}, two, {2000, 300, 1100, 720}},
        {"across both goes to the larger share", {1700, 300, 1100, 720}, two, {1920, 300, 1100, 720}},
        {"cut to the second monitor's height", {2000, 250, 1100, 1200}, two, {2000, 200, 1100, 994}},
        {"no monitors: only the minimum applies", {-5000, 7, 100, 100}, {}, {-5000, 7, 900, 600}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(clamp_to_work_areas(c.in, c.areas), c.out) << c.name;
    }
}

TEST(ClampToWorkAreas, MinimumSizeWinsOverASmallerMonitor) {
    const std::vector<WindowRect> small = {{0, 0, 800, 500}};
    EXPECT_EQ(clamp_to_work_areas({300, 300, 1100, 720}, small), (WindowRect{0, 0, 900, 600}));
}

TEST(ClampToWorkAreas, ExtremeValuesDoNotOverflow) {
    const std::vector<WindowRect> one = {{0, 0, 1920, 1050}};
    EXPECT_EQ(clamp_to_work_areas({1'000'000, -1'000'000, 1'000'000, 1'000'000}, one), (WindowRect{0, 0, 1920, 1050}));
}

}  // namespace
}  // namespace kova
