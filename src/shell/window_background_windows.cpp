// On Windows GLFW's window answers the system's background erase itself without
// painting, and the window is shown only once its first frame is drawn; there is no
// background to set.
#include "shell/window_background.hpp"

namespace kova {

void set_window_background(GLFWwindow*, const ImVec4&) {}

}  // namespace kova
