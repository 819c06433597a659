// The desktop's double-click time on Windows: GetDoubleClickTime, in milliseconds. The
// system keeps the current setting (it changes it, and tells every window with
// WM_SETTINGCHANGE, when the user does), so the watcher asks for it in every update.
#include "shell/double_click.hpp"

#include <windows.h>

namespace kova {

float desktop_double_click_seconds(GLFWwindow*) {
    const UINT milliseconds = GetDoubleClickTime();
    return static_cast<float>(milliseconds > 0 ? milliseconds : kFallbackDoubleClickMs) / 1000.0f;
}

struct DoubleClickWatcher::Subscription {
    float last = 0.0f;
};

void DoubleClickWatcher::End::operator()(Subscription* subscription) const { delete subscription; }

DoubleClickWatcher DoubleClickWatcher::start(GLFWwindow* window) {
    DoubleClickWatcher watcher;
    watcher.subscription.reset(new Subscription{desktop_double_click_seconds(window)});
    return watcher;
}

std::optional<float> DoubleClickWatcher::changed() {
    if (!subscription) return std::nullopt;
    const float now = desktop_double_click_seconds(nullptr);
    if (now == subscription->last) return std::nullopt;
    subscription->last = now;
    return now;
}

}  // namespace kova
