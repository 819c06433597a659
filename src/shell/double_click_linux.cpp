// The desktop's double-click time on X11: the integer Net/DoubleClickTime (milliseconds)
// of the XSETTINGS that the settings manager of the window's screen publishes as the
// property _XSETTINGS_SETTINGS of the owner of the selection _XSETTINGS_S<screen>.
#include "shell/double_click.hpp"

#include <string>
#include <vector>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>

namespace kova {

namespace {

// Far above a real settings block (a few kilobytes), in 32-bit units as X counts them.
constexpr long kMaxSettingsWords = 64 * 1024 / 4;

// The settings manager may go away between two requests; its X error must not end the
// program, as Xlib's default handler would.
int ignore_error(Display*, XErrorEvent*) { return 0; }

std::optional<std::vector<std::uint8_t>> settings_block(Display* display, int screen) {
    const std::string selection_name = "_XSETTINGS_S" + std::to_string(screen);
    const Atom selection = XInternAtom(display, selection_name.c_str(), False);
    const Atom property = XInternAtom(display, "_XSETTINGS_SETTINGS", False);
    const Window owner = XGetSelectionOwner(display, selection);
    if (owner == None) return std::nullopt;

    XSync(display, False);
    auto* previous = XSetErrorHandler(ignore_error);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, owner, property, 0, kMaxSettingsWords, False, property, &type,
                                          &format, &count, &remaining, &data);
    XSync(display, False);
    XSetErrorHandler(previous);

    std::optional<std::vector<std::uint8_t>> block;
    if (status == Success && data != nullptr && type == property && format == 8) block.emplace(data, data + count);
    if (data != nullptr) XFree(data);
    return block;
}

}  // namespace

float desktop_double_click_seconds(GLFWwindow* window) {
    int milliseconds = kFallbackDoubleClickMs;
    Display* display = glfwGetX11Display();
    if (display != nullptr && window != nullptr) {
        if (auto block = settings_block(display, DefaultScreen(display))) {
            if (auto value = xsettings_integer(*block, "Net/DoubleClickTime"); value && *value > 0) milliseconds = *value;
        }
    }
    return static_cast<float>(milliseconds) / 1000.0f;
}

}  // namespace kova
