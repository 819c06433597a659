// The window shell: one GLFW window with an OpenGL 3.2 core context, the ImGui context
// and backends, the picture texture, the remembered window state and the event loop
// that calls the hooks it is handed.
#pragma once

#include <functional>
#include <string>

#include "common/error.hpp"
#include "shell/gl_picture.hpp"

namespace kova {

// What the window gathered for one update.
struct ShellInput {
    int space_presses = 0;    // Space key events with the pressed flag (repeats count)
    bool text_focus = false;  // a text field holds keyboard focus
    // Tab, Shift+Tab and Escape presses (repeats count), which the toolkit leaves to
    // the panels.
    int tab_presses = 0;
    int back_tab_presses = 0;
    int escape_presses = 0;
    float double_click_seconds = 0.4f;  // the desktop's double-click time
};

// What the program does inside the window. The shell calls start once the window, its
// OpenGL context and the ImGui context exist, before the window is shown; update once
// per redraw inside an ImGui frame, with that update's input and the picture texture
// to upload into; hidden when the window is iconified (no update runs until shown is
// called, when it comes back); exit once the window is asked to close, before the
// remembered state is saved and the texture released; shown_text, before the first
// update and before each later one, gives the texts from outside the program that the
// window shows (paths, names, the name being typed), so that the fonts can draw them.
struct ShellHooks {
    std::function<void()> start;
    std::function<std::string()> shown_text;
    std::function<void(const ShellInput& input, PictureTexture& picture)> update;
    std::function<void()> hidden;
    std::function<void()> shown;
    std::function<void()> exit;
};

// Opens the window, calls start, runs the frame loop until the window is closed (or
// the system asks for the same), then calls exit and saves the remembered state.
// Fails, before start is called, when the window system or an OpenGL 3.2 context
// cannot be had.
Result<void> run_shell(const ShellHooks& hooks);

}  // namespace kova
