// The desktop's double-click time on Windows: GetDoubleClickTime, in milliseconds.
#include "shell/double_click.hpp"

#include <windows.h>

namespace kova {

float desktop_double_click_seconds(GLFWwindow*) {
    const UINT milliseconds = GetDoubleClickTime();
    return static_cast<float>(milliseconds > 0 ? milliseconds : kFallbackDoubleClickMs) / 1000.0f;
}

}  // namespace kova
