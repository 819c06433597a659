// The GLSL version line and the picture texture.
#include "shell/gl_picture.hpp"

#include <GL/gl.h>
#include <GL/glext.h>

namespace kova {

std::string glsl_version_for(int gl_major, int gl_minor) {
    if (gl_major < 3 || (gl_major == 3 && gl_minor <= 0)) return "#version 130";
    if (gl_major == 3 && gl_minor == 1) return "#version 140";
    if (gl_major == 3 && gl_minor == 2) return "#version 150";
    return "#version " + std::to_string(gl_major * 100 + gl_minor * 10) + " core";
}

std::optional<std::uint32_t> upload_picture(PictureTexture& texture, std::span<const std::uint8_t> rgba, int side) {
    // Widening before multiplying keeps a large side from overflowing int. A rejected first
    // picture returns no name, since none exists yet.
    if (side <= 0 || rgba.size() != static_cast<std::size_t>(side) * static_cast<std::size_t>(side) * 4) {
        return texture.name;
    }

    GLint previous = 0;
    // The caller's 2D binding is put back at the end, so code that relies on it is undisturbed.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (!texture.name) {
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        // The default minifying filter needs mipmaps; with only level 0 uploaded, the texture
        // would be incomplete without this.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, side, side, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        texture.name = name;
    } else {
        glBindTexture(GL_TEXTURE_2D, *texture.name);
        // Writes into the storage the first upload allocated, so side has to match that upload for
        // the whole image to be replaced.
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, side, side, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    }
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    return texture.name;
}

void release_picture(PictureTexture& texture) {
    if (!texture.name) return;
    GLuint name = *texture.name;
    glDeleteTextures(1, &name);
    // Forgetting the name makes a second release do nothing and lets a later upload create a new
    // texture.
    texture.name.reset();
}

}  // namespace kova
