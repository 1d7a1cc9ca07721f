#pragma once
// GL objects that the grid and the caption make alike: a program from two built-in shader sources, and a texture.

#include <cstdint>
#include <string_view>

#include "launcher/glvalues.hpp"
#include "opengl/context.hpp"

namespace launcher {

// A program whose output is named "fragColor". Built-in sources are tested, so their compile and link status is not
// read back.
inline std::uint32_t linkBuiltInProgram(opengl::Context& gl, std::string_view vertexSource,
                                        std::string_view fragmentSource) {
    const std::uint32_t vertexShader = gl.CreateShader(glVertexShader);
    gl.ShaderSource(vertexShader, vertexSource);
    gl.CompileShader(vertexShader);
    const std::uint32_t fragmentShader = gl.CreateShader(glFragmentShader);
    gl.ShaderSource(fragmentShader, fragmentSource);
    gl.CompileShader(fragmentShader);
    const std::uint32_t program = gl.CreateProgram();
    gl.AttachShader(program, vertexShader);
    gl.AttachShader(program, fragmentShader);
    gl.BindFragDataLocation(program, 0, "fragColor");
    gl.LinkProgram(program);
    gl.DeleteShader(vertexShader);
    gl.DeleteShader(fragmentShader);
    return program;
}

// A new texture bound to `target`, sampled with `filter` both ways and clamped to its edges.
inline std::uint32_t createClampedTexture(opengl::Context& gl, opengl::Capability target, int filter) {
    std::uint32_t texture = 0;
    gl.GenTextures(1, &texture);
    gl.BindTexture(target, texture);
    gl.TexParameteri(target, glTextureMinFilter, filter);
    gl.TexParameteri(target, glTextureMagFilter, filter);
    gl.TexParameteri(target, glTextureWrapS, glClampToEdge);
    gl.TexParameteri(target, glTextureWrapT, glClampToEdge);
    return texture;
}

}  // namespace launcher
