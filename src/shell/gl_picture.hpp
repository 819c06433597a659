// OpenGL pieces of the shell: the shader version for the GUI renderer and the picture
// texture "kova-pixel-field" that the central panel paints.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kova {

// The GLSL "#version" line for an OpenGL context of the given version: 3.0 → 130,
// 3.1 → 140, 3.2 → 150, 3.3 and later → major·100 + minor·10 with "core". Contexts
// older than 3.0 get "#version 130".
std::string glsl_version_for(int gl_major, int gl_minor);

// The picture's texture, owned by the shell for the lifetime of the OpenGL context.
struct PictureTexture {
    std::optional<std::uint32_t> name;
};

// Uploads a side × side RGBA8 picture into the texture and gives the texture's name.
// The first upload creates the texture (RGBA8, nearest filtering, clamped to the
// edge); later ones replace its whole image. A picture of the wrong size is not
// uploaded, and the texture stays as it was.
std::optional<std::uint32_t> upload_picture(PictureTexture& texture, std::span<const std::uint8_t> rgba, int side);

// Deletes the texture, while the OpenGL context still exists.
void release_picture(PictureTexture& texture);

}  // namespace kova
