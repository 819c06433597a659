// The window state file: its text form, reading and writing it, and fitting a
// remembered rectangle to the monitors.
#include "shell/window_state.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>

#include "platform/files.hpp"
#include "common/path_text.hpp"

namespace kova {

namespace {

// Compared whole with the first non-empty line, so a file with another number after the name is
// refused rather than half read.
constexpr std::string_view kHeader = "kova-window 1";
// Bounds each number read from the file in both directions, so that adding or subtracting a
// frame's few pixels stays far from the limits of int.
constexpr int kCoordinateLimit = 1'000'000;
// Far above what either file holds: a window state is under 100 bytes, the interface
// settings of the program's few panels a few kilobytes.
constexpr std::size_t kMaxWindowStateFile = 4096;
constexpr std::size_t kMaxInterfaceSettingsFile = 1024 * 1024;

// from_chars takes a minus sign but no leading space or plus, and reports empty or overflowing
// text through ec. It stops quietly at the first character it cannot use, so the check of `end` is
// what refuses "12px".
Result<int> parse_int(std::string_view text) {
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return fail("not a whole number: \"" + std::string(text) + "\"");
    if (value < -kCoordinateLimit || value > kCoordinateLimit) return fail("number out of range: " + std::string(text));
    return value;
}

// Moves [pos, pos + size) inside [lo, lo + extent); the start wins when it cannot fit.
int clamp_span(int pos, int size, int lo, int extent) {
    // For pos 1800, size 400 and a span of 0 to 1920, hi is 1520 and the result 1520. With size
    // 2000, hi is -80, and the later max with lo brings the result back to 0; taking max before
    // min would lose the start instead.
    std::int64_t hi = static_cast<std::int64_t>(lo) + extent - size;
    std::int64_t p = std::min<std::int64_t>(pos, hi);
    return static_cast<int>(std::max<std::int64_t>(p, lo));
}

std::int64_t overlap_area(const WindowRect& a, const WindowRect& b) {
    // The nearer right edge minus the farther left edge: spans 0 to 100 and 60 to 160 share 40.
    // Apart, the result is negative, and both sides have to be tested because two negatives would
    // multiply to a positive area.
    std::int64_t w = std::min<std::int64_t>(std::int64_t{a.x} + a.width, std::int64_t{b.x} + b.width) - std::max(a.x, b.x);
    std::int64_t h = std::min<std::int64_t>(std::int64_t{a.y} + a.height, std::int64_t{b.y} + b.height) - std::max(a.y, b.y);
    return (w > 0 && h > 0) ? w * h : 0;
}

// Replaces `file` whole and privately through "<file>.tmp" beside it.
Result<void> write_beside(const std::filesystem::path& file, std::string_view text) {
    std::filesystem::path temp = file;
    // += lengthens the file name itself, where /= would name a child of the file.
    temp += ".tmp";
    return platform::write_private_file(file, temp,
                                        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace

std::filesystem::path window_state_file(const std::filesystem::path& state_folder) {
    return state_folder / "window.state";
}

// Must stay readable by parse_window_state: the header comes first, then one key, one space and
// one number per line.
std::string format_window_state(const WindowRect& rect) {
    std::string out(kHeader);
    out += "\nx " + std::to_string(rect.x);
    out += "\ny " + std::to_string(rect.y);
    out += "\nwidth " + std::to_string(rect.width);
    out += "\nheight " + std::to_string(rect.height);
    out += "\n";
    return out;
}

// Entries may come in any order, but each of the four has to appear exactly once; blank lines are
// skipped. Lines end at '\n' alone, so a file with "\r\n" endings already fails at the header.
Result<WindowRect> parse_window_state(std::string_view text) {
    constexpr std::array<std::string_view, 4> keys = {"x", "y", "width", "height"};
    std::array<std::optional<int>, 4> values;
    bool header_seen = false;
    while (!text.empty()) {
        std::size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        // The last line may lack its newline: eol is then npos, substr has taken all the rest, and
        // the text is emptied to end the loop.
        text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
        if (line.empty()) continue;
        if (!header_seen) {
            if (line != kHeader) return fail("not a window state file");
            header_seen = true;
            continue;
        }
        std::size_t space = line.find(' ');
        if (space == std::string_view::npos) return fail("malformed line: \"" + std::string(line) + "\"");
        std::string_view key = line.substr(0, space);
        auto slot = std::find(keys.begin(), keys.end(), key);
        if (slot == keys.end()) return fail("unknown entry: \"" + std::string(key) + "\"");
        // The position in `keys` is also the position in `values`, and the WindowRect below is
        // filled by that position, so the order of `keys` must match it.
        auto& value = values[static_cast<std::size_t>(slot - keys.begin())];
        if (value) return fail("repeated entry: \"" + std::string(key) + "\"");
        // Only the first space separates key from number; a second one reaches parse_int and is
        // refused.
        auto number = parse_int(line.substr(space + 1));
        if (!number) return fail(std::move(number.error()).context(std::string(key)));
        value = *number;
    }
    if (!header_seen) return fail("not a window state file");
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (!values[i]) return fail("missing entry: \"" + std::string(keys[i]) + "\"");
    }
    WindowRect rect{*values[0], *values[1], *values[2], *values[3]};
    // x and y may be negative, as for a monitor left of the main one; only the size has to be
    // positive.
    if (rect.width <= 0 || rect.height <= 0) return fail("window size is not positive");
    return rect;
}

Result<WindowRect> load_window_state(const std::filesystem::path& file) {
    auto content = platform::read_file(file, kMaxWindowStateFile, platform::Links::Refuse);
    if (!content) return fail(std::move(content.error()).context("read window state"));
    auto rect = parse_window_state(std::string_view(reinterpret_cast<const char*>(content->data()), content->size()));
    if (!rect) return fail(std::move(rect.error()).context("read window state"));
    return rect;
}

Result<void> save_window_state(const std::filesystem::path& file, const WindowRect& rect) {
    if (auto written = write_beside(file, format_window_state(rect)); !written) {
        return fail(std::move(written.error()).context("write window state"));
    }
    return {};
}

std::filesystem::path interface_settings_file(const std::filesystem::path& state_folder) {
    return state_folder / "imgui.ini";
}

Result<std::string> load_interface_settings(const std::filesystem::path& file) {
    auto content = platform::read_file(file, kMaxInterfaceSettingsFile, platform::Links::Refuse);
    if (!content) return fail(std::move(content.error()).context("read interface settings"));
    return std::string(content->begin(), content->end());
}

Result<void> save_interface_settings(const std::filesystem::path& file, std::string_view text) {
    if (auto written = write_beside(file, text); !written) {
        return fail(std::move(written.error()).context("write interface settings"));
    }
    return {};
}

// A frame equal to the default one counts as not known and is replaced by the assumed frame,
// scaled; adding 0.5 before the cut rounds to the nearest pixel, so 5 at scale 1.5 becomes 8.
WindowFrame frame_or_assumed(WindowFrame frame, float scale) {
    if (frame != WindowFrame{}) return frame;
    auto at = [scale](int pixels) { return static_cast<int>(static_cast<float>(pixels) * scale + 0.5f); };
    return {at(kAssumedFrame.left), at(kAssumedFrame.top), at(kAssumedFrame.right), at(kAssumedFrame.bottom)};
}

// `rect` is the window's inside, without its frame, while the fitting is done on the outer
// rectangle. The minimum size is applied first and the work area's limit after it, so on a small
// monitor the area wins over the minimum. With no work areas only the minimum is applied and the
// position is kept.
WindowRect clamp_to_work_areas(WindowRect rect, std::span<const WindowRect> work_areas, int min_width,
                               int min_height, WindowFrame frame) {
    rect.width = std::max(rect.width, min_width);
    rect.height = std::max(rect.height, min_height);
    if (work_areas.empty()) return rect;

    const int across = frame.left + frame.right, down = frame.top + frame.bottom;
    auto whole = [&](const WindowRect& inner) {
        return WindowRect{inner.x - frame.left, inner.y - frame.top, inner.width + across, inner.height + down};
    };
    // The first area is the answer when the window overlaps none, as after its monitor was
    // unplugged; on a tie the earlier area stays.
    const WindowRect* best = &work_areas.front();
    std::int64_t best_overlap = overlap_area(whole(rect), *best);
    for (const WindowRect& area : work_areas) {
        std::int64_t overlap = overlap_area(whole(rect), area);
        if (overlap > best_overlap) {
            best = &area;
            best_overlap = overlap;
        }
    }
    // The size shrinks before the position is fitted, so that clamp_span has room. On an area 1920
    // wide at 0 with 8 pixel sides, a width of 2000 becomes 1904, the outer width 1920, and x ends
    // at 0 + 8 = 8.
    rect.width = std::max(1, std::min(rect.width, best->width - across));
    rect.height = std::max(1, std::min(rect.height, best->height - down));
    const WindowRect outer = whole(rect);
    rect.x = clamp_span(outer.x, outer.width, best->x, best->width) + frame.left;
    rect.y = clamp_span(outer.y, outer.height, best->y, best->height) + frame.top;
    return rect;
}

// Applies the same limit as clamp_to_work_areas, so the minimum does not exceed the size a window
// is shrunk to there: 800 on an area 640 wide with 8 pixel sides gives 624.
WindowSize fitted_min_size(int min_width, int min_height, const WindowRect& area, WindowFrame frame) {
    return {std::max(1, std::min(min_width, area.width - frame.left - frame.right)),
            std::max(1, std::min(min_height, area.height - frame.top - frame.bottom))};
}

float fitted_scale(float content_scale, int width, int height) {
    // The largest scale at which the minimum window, measured at scale 1, still fits both ways.
    const float fit = std::min(static_cast<float>(width) / kWindowMinWidth, static_cast<float>(height) / kWindowMinHeight);
    // The result never exceeds content_scale. A smaller fit lowers it, but not below
    // kMinFittedScale, and a content_scale already under that floor is returned unchanged.
    return std::max(std::min(content_scale, fit), std::min(content_scale, kMinFittedScale));
}

Result<void> make_private_folder(const std::filesystem::path& folder) {
    std::filesystem::path prefix;
    // Goes from the root down, so each parent is there before its child. Every prefix is passed
    // on, which relies on the platform call accepting folders that already exist. The first
    // failure stops the walk, and folders made before it remain.
    for (const auto& part : folder) {
        prefix /= part;
        if (auto made = platform::make_private_folder(prefix); !made) {
            return fail(std::move(made.error()).context("create folder " + path_text(prefix)));
        }
    }
    return {};
}

}  // namespace kova
