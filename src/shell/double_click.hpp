// The desktop's double-click time, which sets how long a control that appeared under
// the pointer waits before a press acts on it. Read from the system by
// double_click_<system>.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

struct GLFWwindow;

namespace kova {

// The double-click time where the desktop gives none: GNOME's default.
inline constexpr int kFallbackDoubleClickMs = 400;

// The integer setting `name` of an XSETTINGS block (the _XSETTINGS_SETTINGS property
// of the settings manager): nothing when the block lacks it, holds it with another
// type, or is malformed or cut short.
std::optional<std::int32_t> xsettings_integer(std::span<const std::uint8_t> block, std::string_view name);

// The desktop's double-click time in seconds, for the display `window` is on:
// X11's XSETTINGS Net/DoubleClickTime, Windows' GetDoubleClickTime; the fallback when
// the desktop gives no positive time.
float desktop_double_click_seconds(GLFWwindow* window);

// Follows the desktop's double-click time while the window is open, looked at without
// blocking once per update. On X11 a connection of its own hears the settings
// manager's changes of its settings and a manager that comes or goes; on Windows the
// system's current time is asked for. Without a connection it never reports a change.
struct DoubleClickWatcher {
    struct Subscription;  // the system's connection and the time last read
    struct End {
        void operator()(Subscription* subscription) const;
    };
    std::unique_ptr<Subscription, End> subscription;

    static DoubleClickWatcher start(GLFWwindow* window);

    // The desktop's double-click time in seconds when it changed since the last call.
    std::optional<float> changed();
};

}  // namespace kova
