// The window's remembered position and size: a small text file in the shell's state
// folder, and the rules that make a remembered rectangle usable on today's monitors.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/error.hpp"

namespace kova {

// A rectangle in screen coordinates: x, y of the top-left corner of the window's
// inner area, then its inner width and height.
struct WindowRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const WindowRect&) const = default;
};

inline constexpr int kWindowMinWidth = 900;
inline constexpr int kWindowMinHeight = 600;
inline constexpr int kWindowFirstWidth = 1100;
inline constexpr int kWindowFirstHeight = 720;

// "window.state" inside the state folder.
std::filesystem::path window_state_file(const std::filesystem::path& state_folder);

// The file's text: a header line "kova-window 1" and the lines "x N", "y N", "width N",
// "height N".
std::string format_window_state(const WindowRect& rect);

// Reads the text written by format_window_state. Fails on a missing header, a missing,
// repeated, unknown or malformed line, or a non-positive size.
Result<WindowRect> parse_window_state(std::string_view text);

// Reads the state file; an error when it is missing, unreadable, not a regular file,
// too large or malformed.
Result<WindowRect> load_window_state(const std::filesystem::path& file);

// Writes the state file whole and private (0600) through a temporary file beside it
// and a rename.
Result<void> save_window_state(const std::filesystem::path& file, const WindowRect& rect);

// "imgui.ini" inside the state folder: the toolkit's remembered interface settings.
std::filesystem::path interface_settings_file(const std::filesystem::path& state_folder);

// The settings text; an error when the file is missing, unreadable, not a regular
// file or implausibly large. The toolkit parses the text itself.
Result<std::string> load_interface_settings(const std::filesystem::path& file);

// Writes the settings text whole and private (0600), as save_window_state does.
Result<void> save_interface_settings(const std::filesystem::path& file, std::string_view text);

// What the window system draws round the inner area, in pixels: the borders and the
// title bar.
struct WindowFrame {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const WindowFrame&) const = default;
};

// The frame assumed where the window system reports none (it may add one later): a
// thin border and a title bar, in pixels at scale 1.
inline constexpr WindowFrame kAssumedFrame{8, 40, 8, 8};

// The frame `frame` as reported, or, where it is empty, kAssumedFrame at `scale`.
WindowFrame frame_or_assumed(WindowFrame frame, float scale);

// Makes `rect` fit the monitors with its frame: the work area that overlaps the whole
// window most (the first one when none does) takes it; the size grows to the minimum
// size as far as that area has room and is cut to the area less the frame, even below
// the minimum; the position moves the whole window, frame and title bar included,
// inside the area. With no work areas, only the minimum size is applied.
WindowRect clamp_to_work_areas(WindowRect rect, std::span<const WindowRect> work_areas,
                               int min_width = kWindowMinWidth, int min_height = kWindowMinHeight,
                               WindowFrame frame = {});

// The least inner size the window may be given on `area`: the minimum size, cut to
// what the area leaves inside the frame (never below 1 × 1).
struct WindowSize {
    int width = 0, height = 0;
    bool operator==(const WindowSize&) const = default;
};
WindowSize fitted_min_size(int min_width, int min_height, const WindowRect& area, WindowFrame frame);

// Where a second window goes when another one holds the place it would take: this far
// down and to the right, in points.
inline constexpr int kSecondWindowOffset = 32;

// The least scale fitted_scale gives; below it the panels scroll rather than shrink.
inline constexpr float kMinFittedScale = 0.75f;

// The scale (pixels per point) the panels are drawn at in a window of width × height
// pixels on a monitor of `content_scale`: that scale while the window holds the minimum
// size in points at it, else the scale at which it does (the content shrinks to fit a
// small screen), never below kMinFittedScale.
float fitted_scale(float content_scale, int width, int height);

// Creates `folder` and any missing parents with mode 0700.
Result<void> make_private_folder(const std::filesystem::path& folder);

}  // namespace kova
