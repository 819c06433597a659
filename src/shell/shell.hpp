// The window shell: one GLFW window with an OpenGL 3.2 core context, the ImGui context
// and backends, the picture texture, the remembered window state and the event loop
// that drives the App.
#pragma once

#include "common/error.hpp"

namespace kova {

// Opens the window, builds the App once the window exists, runs the frame loop until
// the window is closed (or SIGINT or SIGTERM asks for the same), then runs the exit
// hook, saves the remembered state and destroys the App. Fails, before any App
// exists, when the window system or an OpenGL 3.2 context cannot be had.
Result<void> run_shell();

}  // namespace kova
