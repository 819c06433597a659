// The desktop's double-click time on X11: the integer Net/DoubleClickTime (milliseconds)
// of the XSETTINGS that the settings manager of the window's screen publishes as the
// property _XSETTINGS_SETTINGS of the owner of the selection _XSETTINGS_S<screen>.
#include "shell/double_click.hpp"

#include <chrono>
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

float seconds_on(Display* display) {
    int milliseconds = kFallbackDoubleClickMs;
    if (auto block = settings_block(display, DefaultScreen(display))) {
        if (auto value = xsettings_integer(*block, "Net/DoubleClickTime"); value && *value > 0) milliseconds = *value;
    }
    return static_cast<float>(milliseconds) / 1000.0f;
}

// While there is no settings manager, how often to look for one that came without
// announcing itself.
constexpr auto kLookForManager = std::chrono::seconds(1);

}  // namespace

float desktop_double_click_seconds(GLFWwindow* window) {
    Display* display = glfwGetX11Display();
    if (display == nullptr || window == nullptr) return static_cast<float>(kFallbackDoubleClickMs) / 1000.0f;
    return seconds_on(display);
}

// A connection of its own: the toolkit's connection drops the events of windows that
// are not its own. It hears changes of the manager's settings (PropertyNotify), the
// manager going (DestroyNotify) and a new one announcing itself (MANAGER on the root).
struct DoubleClickWatcher::Subscription {
    Display* display = nullptr;
    Atom selection = None, settings = None, manager = None;
    Window owner = None;
    float last = 0.0f;
    std::chrono::steady_clock::time_point next_look{};

    // Listens to the selection's current owner, if any.
    void follow_owner() {
        XGrabServer(display);  // the owner cannot go between the question and the request
        owner = XGetSelectionOwner(display, selection);
        if (owner != None) XSelectInput(display, owner, PropertyChangeMask | StructureNotifyMask);
        XUngrabServer(display);
        XFlush(display);
        next_look = std::chrono::steady_clock::now() + kLookForManager;
    }
};

void DoubleClickWatcher::End::operator()(Subscription* subscription) const {
    if (subscription->display != nullptr) XCloseDisplay(subscription->display);
    delete subscription;
}

DoubleClickWatcher DoubleClickWatcher::start(GLFWwindow* window) {
    DoubleClickWatcher watcher;
    Display* shared = glfwGetX11Display();
    if (shared == nullptr || window == nullptr) return watcher;
    Display* display = XOpenDisplay(DisplayString(shared));
    if (display == nullptr) return watcher;
    auto* s = new Subscription;
    watcher.subscription.reset(s);
    s->display = display;
    const std::string selection_name = "_XSETTINGS_S" + std::to_string(DefaultScreen(display));
    s->selection = XInternAtom(display, selection_name.c_str(), False);
    s->settings = XInternAtom(display, "_XSETTINGS_SETTINGS", False);
    s->manager = XInternAtom(display, "MANAGER", False);
    XSelectInput(display, DefaultRootWindow(display), StructureNotifyMask);
    auto* previous = XSetErrorHandler(ignore_error);
    s->follow_owner();
    XSync(display, False);
    XSetErrorHandler(previous);
    s->last = seconds_on(display);
    return watcher;
}

std::optional<float> DoubleClickWatcher::changed() {
    if (!subscription) return std::nullopt;
    Subscription& s = *subscription;
    bool reread = false, new_owner = false;
    while (XPending(s.display) > 0) {
        XEvent event;
        XNextEvent(s.display, &event);
        if (event.type == PropertyNotify && event.xproperty.window == s.owner && event.xproperty.atom == s.settings) {
            reread = true;
        } else if (event.type == DestroyNotify && event.xdestroywindow.window == s.owner) {
            new_owner = true;
        } else if (event.type == ClientMessage && event.xclient.message_type == s.manager &&
                   static_cast<Atom>(event.xclient.data.l[1]) == s.selection) {
            new_owner = true;
        }
    }
    if (s.owner == None && std::chrono::steady_clock::now() >= s.next_look) new_owner = true;
    if (new_owner) {
        auto* previous = XSetErrorHandler(ignore_error);
        s.follow_owner();
        XSync(s.display, False);
        XSetErrorHandler(previous);
        reread = true;
    }
    if (!reread) return std::nullopt;
    const float now = seconds_on(s.display);
    if (now == s.last) return std::nullopt;
    s.last = now;
    return now;
}

}  // namespace kova
