// OpenGL pieces of the shell: the shader version for the GUI renderer and the picture
// texture "kova-pixel-field" that the central panel paints.
#pragma once

#include <string>

#include "app/app.hpp"

namespace kova {

// The GLSL "#version" line for an OpenGL context of the given version: 3.0 → 130,
// 3.1 → 140, 3.2 → 150, 3.3 and later → major·100 + minor·10 with "core". Contexts
// older than 3.0 get "#version 130".
std::string glsl_version_for(int gl_major, int gl_minor);

// Uploads app.picture_rgba (100 × 100 RGBA8) into the picture texture. The first call
// creates the texture (RGBA8, nearest filtering, clamped to the edge) and stores its
// name in app.picture_texture; later calls replace its whole image. An image of the
// wrong size is not uploaded.
void upload_picture(App& app);

// Deletes the picture texture, while the OpenGL context still exists.
void release_picture(App& app);

}  // namespace kova
