// The colour the window system fills the window with before the program's first frame
// reaches it.
#pragma once

struct GLFWwindow;
struct ImVec4;

namespace kova {

// Asks the window system to fill `window` with `colour` (opaque) wherever the program
// has not drawn yet, so that a newly shown window appears in the theme's colour instead
// of black. Does nothing where the window system offers no such background.
void set_window_background(GLFWwindow* window, const ImVec4& colour);

}  // namespace kova
