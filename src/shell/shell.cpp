// The window, its frame loop and the remembered window state around the hooks.
#include "shell/shell.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#define GLFW_INCLUDE_NONE
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>

#include "platform/files.hpp"
#include "platform/platform.hpp"
#include "platform/files.hpp"
#include "shell/close_signals.hpp"
#include "shell/double_click.hpp"
#include "shell/embedded.hpp"
#include "shell/gl_picture.hpp"
#include "shell/pointer_events.hpp"
#include "shell/theme.hpp"
#include "shell/window_background.hpp"
#include "shell/window_fonts.hpp"
#include "shell/window_state.hpp"
#include "ui/contrast.hpp"
#include "ui/focus.hpp"
#include "ui/fonts.hpp"
#include "ui/theme_colours.hpp"

namespace kova {

namespace {

using Steady = std::chrono::steady_clock;

// What the shell starts and must end, each held by a guard that ends it when it goes:
// the window system, the window with its OpenGL context, the toolkit's context and
// its two backends. Guards made later go first, so everything ends in the reverse
// order of its start, on every path out.
struct WindowSystem {
    WindowSystem() = default;
    WindowSystem(const WindowSystem&) = delete;
    WindowSystem& operator=(const WindowSystem&) = delete;
    ~WindowSystem() { glfwTerminate(); }
};

struct CloseWindow {
    void operator()(GLFWwindow* window) const {
        glfwMakeContextCurrent(nullptr);
        glfwDestroyWindow(window);
    }
};
using Window = std::unique_ptr<GLFWwindow, CloseWindow>;

struct DestroyToolkit {
    void operator()(ImGuiContext* context) const { ImGui::DestroyContext(context); }
};
using Toolkit = std::unique_ptr<ImGuiContext, DestroyToolkit>;

// A toolkit backend that started; `shut_down` is its ImGui shutdown.
struct Backend {
    void (*shut_down)();
    explicit Backend(void (*shut_down_backend)()) : shut_down(shut_down_backend) {}
    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;
    ~Backend() { shut_down(); }
};

constexpr auto kRedrawInterval = std::chrono::milliseconds(16);
// While the window is iconified the loop only waits for events; it wakes this often to
// see a close signal.
constexpr double kHiddenWaitSeconds = 0.25;
constexpr auto kAutosaveInterval = std::chrono::seconds(30);
constexpr float kClearRgb = 9.0f / 255.0f;
constexpr float kClearAlpha = 180.0f / 255.0f;

// What the GLFW callbacks feed into the next update; reached through the window's
// user pointer.
struct PendingInput {
    int space_presses = 0;
    int tab_presses = 0;
    int back_tab_presses = 0;
    int escape_presses = 0;
    PointerEvents pointer;
    bool iconified = false;
    // Keys pressed since the last update, and releases held back until after the next
    // one: ImGui 1.86 reads whether a key is down once per update, so a quick tap
    // (press and release between two updates) would never reach it.
    std::vector<int> pressed;
    std::vector<std::array<int, 3>> held_releases;  // key, scancode, mods
};

PendingInput* pending_of(GLFWwindow* window) { return static_cast<PendingInput*>(glfwGetWindowUserPointer(window)); }

// ImGui's key handling first, then the counts of Space, Tab, Shift+Tab and Escape:
// presses and auto-repeats count, releases do not. Tab with Ctrl or Alt is not counted.
void on_key(GLFWwindow* window, int key, int scancode, int action, int mods) {
    auto* pending = pending_of(window);
    if (pending != nullptr && action == GLFW_RELEASE &&
        std::find(pending->pressed.begin(), pending->pressed.end(), key) != pending->pressed.end()) {
        pending->held_releases.push_back({key, scancode, mods});
        return;
    }
    ImGui_ImplGlfw_KeyCallback(window, key, scancode, action, mods);
    if (pending == nullptr || (action != GLFW_PRESS && action != GLFW_REPEAT)) return;
    pending->pressed.push_back(key);
    if (key == GLFW_KEY_SPACE) ++pending->space_presses;
    if (key == GLFW_KEY_ESCAPE) ++pending->escape_presses;
    if (key == GLFW_KEY_TAB && (mods & (GLFW_MOD_CONTROL | GLFW_MOD_ALT)) == 0) {
        ++((mods & GLFW_MOD_SHIFT) ? pending->back_tab_presses : pending->tab_presses);
    }
}

// The pointer's moves and button changes are queued in order; the update hands them to
// ImGui one button change at a time (see PointerEvents). The backend still sees the
// buttons and crossings for its own bookkeeping.
void on_cursor_pos(GLFWwindow* window, double x, double y) {
    if (auto* pending = pending_of(window)) pending->pointer.moved(static_cast<float>(x), static_cast<float>(y));
}

void on_mouse_button(GLFWwindow* window, int button, int action, int mods) {
    ImGui_ImplGlfw_MouseButtonCallback(window, button, action, mods);
    if (auto* pending = pending_of(window)) pending->pointer.button(button, action == GLFW_PRESS);
}

void on_cursor_enter(GLFWwindow* window, int entered) {
    ImGui_ImplGlfw_CursorEnterCallback(window, entered);
    if (entered) return;
    if (auto* pending = pending_of(window)) pending->pointer.left();
}

void on_iconify(GLFWwindow* window, int iconified) {
    if (auto* pending = pending_of(window)) pending->iconified = iconified == GLFW_TRUE;
}

void install_input_callbacks(GLFWwindow* window, PendingInput& pending) {
    glfwSetWindowUserPointer(window, &pending);
    pending.iconified = glfwGetWindowAttrib(window, GLFW_ICONIFIED) == GLFW_TRUE;
    if (glfwGetWindowAttrib(window, GLFW_HOVERED)) {
        double x = 0, y = 0;
        glfwGetCursorPos(window, &x, &y);
        pending.pointer.moved(static_cast<float>(x), static_cast<float>(y));
    }
    glfwSetKeyCallback(window, on_key);
    glfwSetCursorPosCallback(window, on_cursor_pos);
    glfwSetMouseButtonCallback(window, on_mouse_button);
    glfwSetCursorEnterCallback(window, on_cursor_enter);
    glfwSetWindowIconifyCallback(window, on_iconify);
}

// GLFW's description of its latest error, or a fallback when it gave none. On Windows
// GLFW ends it with the system's message and a space where its line break was; the
// trailing white space goes.
Error glfw_error(std::string context) {
    const char* description = nullptr;
    glfwGetError(&description);
    std::string text = description ? description : "";
    text.erase(text.find_last_not_of(" \t\r\n") + 1);
    return Error::of(text.empty() ? "unknown window system error" : std::move(text)).context(std::move(context));
}

std::vector<WindowRect> monitor_work_areas() {
    int count = 0;
    GLFWmonitor** monitors = glfwGetMonitors(&count);
    std::vector<WindowRect> areas;
    for (int i = 0; i < count; ++i) {
        WindowRect area;
        glfwGetMonitorWorkarea(monitors[i], &area.x, &area.y, &area.width, &area.height);
        if (area.width > 0 && area.height > 0) areas.push_back(area);
    }
    return areas;
}

float primary_content_scale() {
    float sx = 1, sy = 1;
    if (GLFWmonitor* primary = glfwGetPrimaryMonitor()) glfwGetMonitorContentScale(primary, &sx, &sy);
    return std::clamp(std::max(sx, sy), 1.0f, 4.0f);
}

float window_content_scale(GLFWwindow* window) {
    float sx = 1, sy = 1;
    glfwGetWindowContentScale(window, &sx, &sy);
    return std::clamp(std::max(sx, sy), 1.0f, 4.0f);
}

int scaled(int points, float scale) { return static_cast<int>(static_cast<float>(points) * scale + 0.5f); }

// The window's current rectangle, or nothing while it is iconified.
std::optional<WindowRect> current_rect(GLFWwindow* window) {
    if (glfwGetWindowAttrib(window, GLFW_ICONIFIED)) return std::nullopt;
    WindowRect rect;
    glfwGetWindowPos(window, &rect.x, &rect.y);
    glfwGetWindowSize(window, &rect.width, &rect.height);
    if (rect.width <= 0 || rect.height <= 0) return std::nullopt;
    return rect;
}

// Where the shell keeps its own state for this run; nothing when the folder cannot be
// made, and then nothing is remembered.
struct StateFiles {
    std::filesystem::path window_file;
    std::filesystem::path settings_file;
    std::optional<WindowRect> last_saved;
};

void save_rect_if_changed(StateFiles& state, GLFWwindow* window) {
    auto rect = current_rect(window);
    if (!rect || rect == state.last_saved) return;
    if (save_window_state(state.window_file, *rect)) state.last_saved = rect;
}

// The toolkit reads and writes no file itself: the shell hands it the settings text,
// read without waiting on whatever is in the file's place, and writes what it asks to
// save privately.
void load_toolkit_settings(const StateFiles& state) {
    if (auto text = load_interface_settings(state.settings_file)) {
        ImGui::LoadIniSettingsFromMemory(text->data(), text->size());
    }
}

void save_toolkit_settings(const StateFiles& state) {
    std::size_t size = 0;
    const char* text = ImGui::SaveIniSettingsToMemory(&size);
    (void)save_interface_settings(state.settings_file, std::string_view(text, size));
    ImGui::GetIO().WantSaveIniSettings = false;
}

void apply_theme_colours(Theme theme) { use_theme_colours(ImGui::GetStyle(), theme == Theme::Light); }

void apply_theme(Theme theme, float scale) {
    apply_theme_colours(theme);
    if (scale != 1.0f) ImGui::GetStyle().ScaleAllSizes(scale);
}

// The theme's panel colour as it appears on the window's clear colour.
ImVec4 window_colour() {
    return composite(ImGui::GetStyle().Colors[ImGuiCol_WindowBg], ImVec4(kClearRgb, kClearRgb, kClearRgb, 1.0f));
}

// Once the font texture holds the atlas: the atlas's copies of the font files and its
// pixels are let go (a rebuild adds the fonts anew).
void release_font_data() {
    ImGui::GetIO().Fonts->ClearInputData();
    ImGui::GetIO().Fonts->ClearTexData();
}

// Before an update: builds the atlas again when the texts the window shows have
// characters it cannot draw yet.
void refresh_fonts(WindowFonts& fonts, const ShellHooks& hooks) {
    if (!hooks.shown_text || !note_new_characters(fonts, hooks.shown_text())) return;
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    build_window_fonts(fonts);
    ImGui_ImplOpenGL3_CreateFontsTexture();
    release_font_data();
}

// One update and its drawing; the moment the update itself finished (before the
// drawing and the swap that waits for the display).
Steady::time_point draw_frame(GLFWwindow* window, const ShellHooks& hooks, PendingInput& pending,
                              PictureTexture& picture, float double_click_seconds) {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    pending.pointer.feed(ImGui::GetIO());
    ImGui::NewFrame();

    const ShellInput input{std::exchange(pending.space_presses, 0), ImGui::GetIO().WantTextInput,
                           std::exchange(pending.tab_presses, 0), std::exchange(pending.back_tab_presses, 0),
                           std::exchange(pending.escape_presses, 0), double_click_seconds};
    hooks.update(input, picture);
    const auto updated = Steady::now();

    // The keys released too soon now reach ImGui, for the next update.
    pending.pressed.clear();
    for (const auto& [key, scancode, mods] : std::exchange(pending.held_releases, {})) {
        ImGui_ImplGlfw_KeyCallback(window, key, scancode, GLFW_RELEASE, mods);
    }

    ImGui::Render();
    int width = 0, height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    glViewport(0, 0, width, height);
    glClearColor(kClearRgb, kClearRgb, kClearRgb, kClearAlpha);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glfwSwapBuffers(window);
    return updated;
}

// Redraws every 16 ms, waiting for events in between, until the window is asked to
// close; saves the window rectangle every 30 seconds. While the window is iconified no
// update runs: the loop sleeps in the event wait, between the hidden and the shown
// hook.
void run_frame_loop(GLFWwindow* window, const ShellHooks& hooks, PendingInput& pending, PictureTexture& picture,
                    StateFiles* state, ThemeWatcher& theme, WindowFonts& fonts, const CloseRequests& close_requests) {
    // The desktop's double-click time, followed while the window runs.
    DoubleClickWatcher double_clicks = DoubleClickWatcher::start(window);
    float double_click_seconds = ImGui::GetIO().MouseDoubleClickTime;
    auto next_frame = Steady::now();
    auto next_save = next_frame + kAutosaveInterval;
    bool hidden = false;
    while (true) {
        if (close_requests.arrived()) glfwSetWindowShouldClose(window, GLFW_TRUE);
        if (glfwWindowShouldClose(window)) return;
        if (pending.iconified) {
            if (!hidden) hooks.hidden();
            hidden = true;
            glfwWaitEventsTimeout(kHiddenWaitSeconds);
            continue;
        }
        if (hidden) {
            hooks.shown();
            hidden = false;
            next_frame = Steady::now();
        }
        auto now = Steady::now();
        if (now < next_frame) {
            glfwWaitEventsTimeout(std::chrono::duration<double>(next_frame - now).count());
            continue;
        }
        glfwPollEvents();
        if (auto scheme = theme.changed_color_scheme()) apply_theme_colours(theme_for_color_scheme(*scheme));
        if (auto seconds = double_clicks.changed()) {
            double_click_seconds = *seconds;
            ImGui::GetIO().MouseDoubleClickTime = *seconds;
        }
        refresh_fonts(fonts, hooks);
        // The update asks for the next redraw 16 ms after it finished; vertical sync
        // keeps the pace from exceeding the display's.
        next_frame = draw_frame(window, hooks, pending, picture, double_click_seconds) + kRedrawInterval;
        if (state && ImGui::GetIO().WantSaveIniSettings) save_toolkit_settings(*state);
        if (state && now >= next_save) {
            save_rect_if_changed(*state, window);
            next_save = now + kAutosaveInterval;
        }
    }
}

// Everything that needs the window and its current OpenGL context: ImGui, the hooks
// and the frame loop.
Result<void> run_in_window(GLFWwindow* window, std::optional<StateFiles> state, const ShellHooks& hooks,
                           const CloseRequests& close_requests) {
    // On a screen too small for the minimum size at the monitor's scale the content
    // shrinks to fit the window.
    int window_width = 0, window_height = 0;
    glfwGetWindowSize(window, &window_width, &window_height);
    float scale = fitted_scale(window_content_scale(window), window_width, window_height);
    ThemeWatcher theme_watcher = ThemeWatcher::start();
    Theme theme = theme_for_color_scheme(read_desktop_color_scheme());

    int gl_major = glfwGetWindowAttrib(window, GLFW_CONTEXT_VERSION_MAJOR);
    int gl_minor = glfwGetWindowAttrib(window, GLFW_CONTEXT_VERSION_MINOR);
    std::string glsl_version = glsl_version_for(gl_major, gl_minor);

    IMGUI_CHECKVERSION();
    const Toolkit toolkit(ImGui::CreateContext());
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    if (state) load_toolkit_settings(*state);
    io.IniSavingRate = 30.0f;
    apply_theme(theme, scale);
    WindowFonts fonts;
    fonts.scale = scale;
    build_window_fonts(fonts);

    ImGui_ImplGlfw_InitForOpenGL(window, true);
    const Backend window_backend{ImGui_ImplGlfw_Shutdown};
    use_keyboard_navigation(io);
    // The toolkit's own double clicks (in the text field) follow the desktop's too.
    io.MouseDoubleClickTime = desktop_double_click_seconds(window);
    if (!ImGui_ImplOpenGL3_Init(glsl_version.c_str())) {
        return fail(Error::of("cannot load the OpenGL functions").context("start the renderer"));
    }
    const Backend renderer_backend{ImGui_ImplOpenGL3_Shutdown};

    PendingInput pending;
    install_input_callbacks(window, pending);
    PictureTexture picture;
    hooks.start();
    if (hooks.shown_text && note_new_characters(fonts, hooks.shown_text())) build_window_fonts(fonts);
    ImGui_ImplOpenGL3_CreateDeviceObjects();
    release_font_data();

    // Shown only now, with everything ready, so that the first picture of the window is
    // its first frame in the theme's colours, drawn at once, and not an empty window.
    set_window_background(window, window_colour());
    glfwShowWindow(window);
    run_frame_loop(window, hooks, pending, picture, state ? &*state : nullptr, theme_watcher, fonts, close_requests);

    hooks.exit();
    if (state) {
        save_rect_if_changed(*state, window);
        save_toolkit_settings(*state);
    }
    release_picture(picture);
    glfwSetWindowUserPointer(window, nullptr);
    return {};
}

void set_window_hints() {
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 2);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_SAMPLES, 0);
    glfwWindowHint(GLFW_DEPTH_BITS, 0);
    glfwWindowHint(GLFW_STENCIL_BITS, 0);
    // Shown once the program and its first frame are ready.
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    // The X11 class names the window after its desktop entry, so docks group them.
    glfwWindowHintString(GLFW_X11_CLASS_NAME, "org.kova.Kova");
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, "kova");
}

// Windows places a new window when it is made; an X11 window manager places it when
// it is first shown.
#ifdef _WIN32
constexpr bool kPlacedWhenMade = true;
#else
constexpr bool kPlacedWhenMade = false;
#endif

WindowFrame frame_of(GLFWwindow* window) {
    WindowFrame frame;
    glfwGetWindowFrameSize(window, &frame.left, &frame.top, &frame.right, &frame.bottom);
    return frame;
}

// The work area the window's rectangle overlaps most, or the first one.
std::optional<WindowRect> area_of(const WindowRect& rect, std::span<const WindowRect> areas) {
    std::optional<WindowRect> best;
    long long best_overlap = -1;
    for (const WindowRect& area : areas) {
        const long long w = std::min(rect.x + rect.width, area.x + area.width) - std::max(rect.x, area.x);
        const long long h = std::min(rect.y + rect.height, area.y + area.height) - std::max(rect.y, area.y);
        const long long overlap = (w > 0 && h > 0) ? w * h : 0;
        if (overlap > best_overlap) {
            best = area;
            best_overlap = overlap;
        }
    }
    return best;
}

// Opens the window at its remembered place (or at the first-start size), so that the
// whole window, frame and title bar included, lies inside a work area, then runs it.
// A second window, while another one of this account is open, opens offset from where
// the first would be, so that both can be seen.
Result<void> open_window_and_run(const ShellHooks& hooks, const CloseRequests& close_requests) {
    // Reached once through any links above it, then by its real place (as it is until
    // the first save makes it).
    const std::filesystem::path named_state_folder = platform::shell_state_folder();
    auto real_state_folder = platform::real_folder(named_state_folder);
    const std::filesystem::path state_folder = real_state_folder ? *real_state_folder : named_state_folder;
    const float first_scale = primary_content_scale();
    const int min_width = scaled(kWindowMinWidth, first_scale);
    const int min_height = scaled(kWindowMinHeight, first_scale);
    const auto areas = monitor_work_areas();
    const std::optional<WindowRect> loaded = [&]() -> std::optional<WindowRect> {
        if (auto rect = load_window_state(window_state_file(state_folder))) return *rect;
        return std::nullopt;
    }();
    // At first start the window takes its default size, cut to the primary monitor's
    // work area (even below the minimum size).
    WindowRect first{0, 0, scaled(kWindowFirstWidth, first_scale), scaled(kWindowFirstHeight, first_scale)};
    if (!areas.empty()) first = clamp_to_work_areas({areas[0].x, areas[0].y, first.width, first.height},
                                                    std::span(areas).first(1), min_width, min_height);
    const WindowRect opening = loaded ? clamp_to_work_areas(*loaded, areas, min_width, min_height) : first;

    set_window_hints();
    const Window made(glfwCreateWindow(opening.width, opening.height, "KOVA", nullptr, nullptr));
    if (!made) return fail(glfw_error("create the window"));
    GLFWwindow* window = made.get();

    GLFWimage icon{kIconSide, kIconSide, const_cast<unsigned char*>(embedded_icon)};
    glfwSetWindowIcon(window, 1, &icon);

    // The state folder only once there is a window. Its lock is held while the window
    // is open: another window holding it is already on screen.
    const bool state_folder_made = static_cast<bool>(make_private_folder(state_folder));
    platform::LockAttempt window_lock;
    if (state_folder_made) window_lock = platform::lock_file(state_folder / "window.lock");
    const bool second_window = window_lock.outcome == platform::LockAttempt::Outcome::HeldElsewhere;

    // Now that the window exists, its frame is known (or assumed, where the system
    // reports none yet): the size and the place are fitted with it.
    const WindowFrame frame = frame_of(window);
    const int offset = second_window ? scaled(kSecondWindowOffset, first_scale) : 0;
    std::optional<WindowRect> place;
    if (loaded) {
        place = WindowRect{loaded->x + offset, loaded->y + offset, loaded->width, loaded->height};
    } else if (kPlacedWhenMade) {
        place = WindowRect{0, 0, first.width, first.height};
        glfwGetWindowPos(window, &place->x, &place->y);
        place->x += offset;
        place->y += offset;
    }
    WindowRect fitted;
    if (place) {
        fitted = clamp_to_work_areas(*place, areas, min_width, min_height, frame);
        glfwSetWindowPos(window, fitted.x, fitted.y);
    } else {
        // The window system places it; only its size is fitted to the primary area.
        fitted = areas.empty() ? first
                               : clamp_to_work_areas({areas[0].x + frame.left, areas[0].y + frame.top, first.width,
                                                      first.height},
                                                     std::span(areas).first(1), min_width, min_height, frame);
    }
    if (fitted.width != opening.width || fitted.height != opening.height) {
        glfwSetWindowSize(window, fitted.width, fitted.height);
    }
    // The minimum size, cut to what the work area leaves inside the frame, and never
    // above the window's own size.
    WindowSize least{std::min(min_width, fitted.width), std::min(min_height, fitted.height)};
    if (const auto area = area_of(fitted, areas)) {
        const WindowSize room = fitted_min_size(min_width, min_height, *area, frame_or_assumed(frame, first_scale));
        least = {std::min(least.width, room.width), std::min(least.height, room.height)};
    }
    glfwSetWindowSizeLimits(window, least.width, least.height, GLFW_DONT_CARE, GLFW_DONT_CARE);
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);

    std::optional<StateFiles> state;
    if (state_folder_made) {
        state = StateFiles{window_state_file(state_folder), interface_settings_file(state_folder),
                           place ? std::optional<WindowRect>(fitted) : std::nullopt};
    }

    return run_in_window(window, std::move(state), hooks, close_requests);
}

}  // namespace

Result<void> run_shell(const ShellHooks& hooks) {
    if (!glfwInit()) return fail(glfw_error("No display is available to show the KOVA window"));
    const WindowSystem window_system;
    return open_window_and_run(hooks, CloseRequests::catch_them());
}

}  // namespace kova
