/*
 * Turns a colour into a pixel value in the layout of the window's own X visual and hands it to the
 * X server as the window background. The visual's masks say where red, green and blue go, so no
 * fixed pixel format is assumed. Without a display, an X window, readable attributes or a
 * TrueColor visual, the background stays as it was.
 */
#include "shell/window_background.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <imgui.h>

namespace kova {

namespace {

// A channel value in [0, 1] placed into the bits of `mask`.
unsigned long channel_bits(float value, unsigned long mask) {
    // countr_zero of 0 is the full bit width, and shifting by that much is undefined.
    if (mask == 0) return 0;
    // With mask 0xff00 the shift is 8 and top is 255, so 0.5 rounds to level 128 and gives 0x8000.
    const int shift = std::countr_zero(mask);
    const unsigned long top = mask >> shift;
    const auto level = static_cast<unsigned long>(std::lround(std::clamp(value, 0.0f, 1.0f) * static_cast<float>(top)));
    return level << shift;
}

}  // namespace

void set_window_background(GLFWwindow* window, const ImVec4& colour) {
    Display* display = glfwGetX11Display();
    const Window x_window = glfwGetX11Window(window);
    if (display == nullptr || x_window == 0) return;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, x_window, &attributes) || attributes.visual == nullptr) return;
    const Visual& visual = *attributes.visual;
    if (visual.c_class != TrueColor) return;
    unsigned long pixel = channel_bits(colour.x, visual.red_mask) | channel_bits(colour.y, visual.green_mask) |
                          channel_bits(colour.z, visual.blue_mask);
    // A visual deeper than its colour channels keeps alpha in the remaining bits: opaque.
    if (attributes.depth > 0 && attributes.depth < 64) {
        // Depth 32 with 24 colour bits sets the upper 8 bits; depth 24 adds nothing.
        const unsigned long all = (1UL << attributes.depth) - 1;
        pixel |= all & ~(visual.red_mask | visual.green_mask | visual.blue_mask);
    }
    XSetWindowBackground(display, x_window, pixel);
}

}  // namespace kova
