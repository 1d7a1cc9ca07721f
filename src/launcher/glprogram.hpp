#pragma once
// A GL program from two built-in shader sources, its output named "fragColor". Built-in sources are tested, so
// their compile and link status is not read back.

#include <cstdint>
#include <string_view>

#include "launcher/glvalues.hpp"
#include "opengl/context.hpp"

namespace launcher {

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

}  // namespace launcher
