#include "shell/gl_picture.hpp"

#include <GL/gl.h>
#include <GL/glext.h>

#include "render/pixel_field.hpp"

namespace kova {

std::string glsl_version_for(int gl_major, int gl_minor) {
    if (gl_major < 3 || (gl_major == 3 && gl_minor <= 0)) return "#version 130";
    if (gl_major == 3 && gl_minor == 1) return "#version 140";
    if (gl_major == 3 && gl_minor == 2) return "#version 150";
    return "#version " + std::to_string(gl_major * 100 + gl_minor * 10) + " core";
}

void upload_picture(App& app) {
    constexpr std::size_t kRgbaBytes = std::size_t{kFieldSide} * kFieldSide * 4;
    if (app.picture_rgba.size() != kRgbaBytes) return;

    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (!app.picture_texture) {
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kFieldSide, kFieldSide, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     app.picture_rgba.data());
        app.picture_texture = name;
    } else {
        glBindTexture(GL_TEXTURE_2D, *app.picture_texture);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kFieldSide, kFieldSide, GL_RGBA, GL_UNSIGNED_BYTE,
                        app.picture_rgba.data());
    }
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
}

void release_picture(App& app) {
    if (!app.picture_texture) return;
    GLuint name = *app.picture_texture;
    glDeleteTextures(1, &name);
    app.picture_texture.reset();
}

}  // namespace kova
