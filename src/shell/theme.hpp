// The desktop's light/dark preference, which the window follows; dark is the answer
// whenever the desktop does not give one. Read from the system by theme_<system>.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

namespace kova {

enum class Theme { Dark, Light };

// The desktop's colour-scheme value: 1 prefers dark, 0 (no preference, which some
// desktops report for their light theme) and 2 prefer light. No value, or any other
// value, gives dark.
Theme theme_for_color_scheme(std::optional<std::uint32_t> color_scheme);

// Asks the desktop for its colour-scheme value, waiting at most `timeout_ms` per call;
// nothing when the desktop gives none.
std::optional<std::uint32_t> read_desktop_color_scheme(int timeout_ms = 200);

// Follows the desktop's light/dark setting while the window is open: a subscription
// to the desktop's announcements of a changed setting, read without blocking once
// per update. Without one it simply never reports a change.
struct ThemeWatcher {
    struct Subscription;  // the system's connection
    struct End {
        void operator()(Subscription* subscription) const;
    };
    std::unique_ptr<Subscription, End> subscription;

    static ThemeWatcher start();

    // The newest colour scheme announced since the last call, if any.
    std::optional<std::uint32_t> changed_color_scheme();
};

}  // namespace kova
