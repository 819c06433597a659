// The window, its frame loop and the remembered window state around the hooks.
#include "shell/shell.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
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

#include "platform/platform.hpp"
#include "shell/close_signals.hpp"
#include "shell/embedded.hpp"
#include "shell/gl_picture.hpp"
#include "shell/theme.hpp"
#include "shell/window_state.hpp"
#include "ui/fonts.hpp"

namespace kova {

namespace {

using Steady = std::chrono::steady_clock;

constexpr auto kRedrawInterval = std::chrono::milliseconds(16);
constexpr auto kAutosaveInterval = std::chrono::seconds(30);
constexpr float kClearRgb = 9.0f / 255.0f;
constexpr float kClearAlpha = 180.0f / 255.0f;

// What the GLFW callbacks feed into the next update; reached through the window's
// user pointer.
struct PendingInput {
    int space_presses = 0;
};

// ImGui's key handling first, then the Space count: presses and auto-repeats count,
// releases do not.
void on_key(GLFWwindow* window, int key, int scancode, int action, int mods) {
    ImGui_ImplGlfw_KeyCallback(window, key, scancode, action, mods);
    if (key != GLFW_KEY_SPACE || (action != GLFW_PRESS && action != GLFW_REPEAT)) return;
    if (auto* pending = static_cast<PendingInput*>(glfwGetWindowUserPointer(window))) ++pending->space_presses;
}

// GLFW's description of its latest error, or a fallback when it gave none.
Error glfw_error(std::string context) {
    const char* description = nullptr;
    glfwGetError(&description);
    return Error::of(description && *description ? description : "unknown window system error").context(std::move(context));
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
    std::string imgui_ini;
    std::optional<WindowRect> last_saved;
};

void save_rect_if_changed(StateFiles& state, GLFWwindow* window) {
    auto rect = current_rect(window);
    if (!rect || rect == state.last_saved) return;
    if (save_window_state(state.window_file, *rect)) state.last_saved = rect;
}

void apply_theme_colours(Theme theme) {
    if (theme == Theme::Light) {
        ImGui::StyleColorsLight();
    } else {
        ImGui::StyleColorsDark();
    }
}

void apply_theme(Theme theme, float scale) {
    apply_theme_colours(theme);
    if (scale != 1.0f) ImGui::GetStyle().ScaleAllSizes(scale);
}

// One update and its drawing; the moment the update itself finished (before the
// drawing and the swap that waits for the display).
Steady::time_point draw_frame(GLFWwindow* window, const ShellHooks& hooks, PendingInput& pending,
                              PictureTexture& picture) {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();

    ShellInput input{std::exchange(pending.space_presses, 0), ImGui::GetIO().WantTextInput};
    hooks.update(input, picture);
    const auto updated = Steady::now();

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
// close; saves the window rectangle every 30 seconds.
void run_frame_loop(GLFWwindow* window, const ShellHooks& hooks, PendingInput& pending, PictureTexture& picture,
                    StateFiles* state, ThemeWatcher& theme, const CloseRequests& close_requests) {
    auto next_frame = Steady::now();
    auto next_save = next_frame + kAutosaveInterval;
    while (true) {
        if (close_requests.arrived()) glfwSetWindowShouldClose(window, GLFW_TRUE);
        if (glfwWindowShouldClose(window)) return;
        auto now = Steady::now();
        if (now < next_frame) {
            glfwWaitEventsTimeout(std::chrono::duration<double>(next_frame - now).count());
            continue;
        }
        glfwPollEvents();
        if (auto scheme = theme.changed_color_scheme()) apply_theme_colours(theme_for_color_scheme(*scheme));
        // The update asks for the next redraw 16 ms after it finished; vertical sync
        // keeps the pace from exceeding the display's.
        next_frame = draw_frame(window, hooks, pending, picture) + kRedrawInterval;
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
    float scale = window_content_scale(window);
    ThemeWatcher theme_watcher = ThemeWatcher::start();
    Theme theme = theme_for_color_scheme(read_desktop_color_scheme());

    int gl_major = glfwGetWindowAttrib(window, GLFW_CONTEXT_VERSION_MAJOR);
    int gl_minor = glfwGetWindowAttrib(window, GLFW_CONTEXT_VERSION_MINOR);
    std::string glsl_version = glsl_version_for(gl_major, gl_minor);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = state ? state->imgui_ini.c_str() : nullptr;
    io.IniSavingRate = 30.0f;
    apply_theme(theme, scale);
    add_ui_fonts(*io.Fonts, embedded_font_bytes(), scale);

    ImGui_ImplGlfw_InitForOpenGL(window, true);
    glfwSetKeyCallback(window, on_key);
    if (!ImGui_ImplOpenGL3_Init(glsl_version.c_str())) {
        ImGui_ImplGlfw_Shutdown();
        ImGui::DestroyContext();
        return fail(Error::of("cannot load the OpenGL functions").context("start the renderer"));
    }

    PendingInput pending;
    glfwSetWindowUserPointer(window, &pending);
    PictureTexture picture;
    hooks.start();

    run_frame_loop(window, hooks, pending, picture, state ? &*state : nullptr, theme_watcher, close_requests);

    hooks.exit();
    if (state) {
        save_rect_if_changed(*state, window);
        ImGui::SaveIniSettingsToDisk(state->imgui_ini.c_str());
        io.IniFilename = nullptr;
    }
    release_picture(picture);
    glfwSetWindowUserPointer(window, nullptr);

    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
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
    // Shown once its remembered position is set.
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
}

// Opens the window at its remembered place (or at the first-start size), then runs it.
Result<void> open_window_and_run(const ShellHooks& hooks, const CloseRequests& close_requests) {
    const std::filesystem::path state_folder = platform::shell_state_folder();
    const float first_scale = primary_content_scale();
    const int min_width = scaled(kWindowMinWidth, first_scale);
    const int min_height = scaled(kWindowMinHeight, first_scale);

    const auto areas = monitor_work_areas();
    std::optional<WindowRect> remembered;
    if (auto loaded = load_window_state(window_state_file(state_folder))) {
        remembered = clamp_to_work_areas(*loaded, areas, min_width, min_height);
    }
    // At first start the window takes its default size, cut to the primary monitor's
    // work area, and the position is left to the window system.
    WindowRect first{0, 0, scaled(kWindowFirstWidth, first_scale), scaled(kWindowFirstHeight, first_scale)};
    if (!areas.empty()) first = clamp_to_work_areas({areas[0].x, areas[0].y, first.width, first.height},
                                                    std::span(areas).first(1), min_width, min_height);
    int width = remembered ? remembered->width : first.width;
    int height = remembered ? remembered->height : first.height;

    set_window_hints();
    GLFWwindow* window = glfwCreateWindow(width, height, "KOVA", nullptr, nullptr);
    if (!window) return fail(glfw_error("create the window"));

    GLFWimage icon{kIconSide, kIconSide, const_cast<unsigned char*>(embedded_icon)};
    glfwSetWindowIcon(window, 1, &icon);
    glfwSetWindowSizeLimits(window, min_width, min_height, GLFW_DONT_CARE, GLFW_DONT_CARE);
    if (remembered) glfwSetWindowPos(window, remembered->x, remembered->y);
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);
    glfwShowWindow(window);

    std::optional<StateFiles> state;
    if (make_private_folder(state_folder)) {
        state = StateFiles{window_state_file(state_folder), (state_folder / "imgui.ini").string(), remembered};
    }

    auto result = run_in_window(window, std::move(state), hooks, close_requests);
    glfwMakeContextCurrent(nullptr);
    glfwDestroyWindow(window);
    return result;
}

}  // namespace

Result<void> run_shell(const ShellHooks& hooks) {
    if (!glfwInit()) return fail(glfw_error("start the window system"));
    auto result = open_window_and_run(hooks, CloseRequests::catch_them());
    glfwTerminate();
    return result;
}

}  // namespace kova
