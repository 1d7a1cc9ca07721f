/*
 * Builds a background program from a mainImage source and draws it over the whole window.
 * newShader gets the linked program from createProgram, looks up its inputs and uploads the quad;
 * render then sets the uniforms and draws. GL objects are owned by hand: dropping a shader deletes
 * nothing, so destroy must be called first, with the context current.
 */
#include "launcher/background/shader.hpp"
#include "launcher/glvalues.hpp"

#include <array>
#include <string>

namespace launcher::background {
namespace {

// Two triangles covering the whole window, in clip coordinates.
constexpr std::array<float, 12> quad = {-1, 1, -1, -1, 1, -1, 1, 1, 1, -1, -1, 1};

void createVertexBuffer(shader& s, std::uint32_t positionAttribute) {
    opengl::Context& gl = *s.context;
    gl.GenVertexArrays(1, &s.vertexArray);
    gl.BindVertexArray(s.vertexArray);
    gl.GenBuffers(1, &s.vertexBuffer);
    gl.BindBuffer(glArrayBuffer, s.vertexBuffer);
    gl.EnableVertexAttribArray(positionAttribute);
    // Each vertex is two tightly packed floats, hence the stride of 8 bytes. The call ties the
    // attribute to the buffer bound at this moment, so BindBuffer has to come before it.
    gl.VertexAttribPointer(positionAttribute, 2, glFloat, false, 8, 0);
    gl.BufferData(glArrayBuffer, std::uint32_t(sizeof quad), quad, glStaticDraw);
}

}  // namespace

std::string_view backgroundVertexShader() {
    return "#version 150\n"
           "in vec2 position;\n"
           "void main() {\n"
           "    gl_Position = vec4(position.xy, 0.0, 1.0);\n"
           "}\n";
}

std::string_view fragmentPrefix() {
    return "#version 150\n"
           "out vec4 fragColor;\n"
           "void mainImage(out vec4 fragColor, in vec2 fragCoord);\n"
           "void main() {\n"
           "    mainImage(fragColor, gl_FragCoord.xy);\n"
           "}\n"
           "uniform vec3 iResolution;\n"
           "uniform float iTime;\n"
           "uniform float iTimeDelta;\n"
           "uniform float iFrame;\n";
}

base::Result<std::uint32_t> createProgram(std::string_view source, opengl::Context& gl) {
    std::int32_t status = 0;
    const std::uint32_t vertexShader = gl.CreateShader(glVertexShader);
    gl.ShaderSource(vertexShader, backgroundVertexShader());
    gl.CompileShader(vertexShader);
    gl.GetShaderiv(vertexShader, glCompileStatus, &status);
    if (status == 0) {
        gl.DeleteShader(vertexShader);
        return base::fail("newShader couldn't compile vertex shader");
    }

    std::string fragmentSource(fragmentPrefix());
    fragmentSource += source;
    const std::uint32_t fragmentShader = gl.CreateShader(glFragmentShader);
    gl.ShaderSource(fragmentShader, fragmentSource);
    gl.CompileShader(fragmentShader);
    status = 0;
    gl.GetShaderiv(fragmentShader, glCompileStatus, &status);
    if (status == 0) {
        gl.DeleteShader(vertexShader);
        gl.DeleteShader(fragmentShader);
        return base::fail("newShader couldn't compile fragment shader");
    }

    const std::uint32_t program = gl.CreateProgram();
    gl.AttachShader(program, vertexShader);
    gl.AttachShader(program, fragmentShader);
    gl.BindFragDataLocation(program, 0, "fragColor");
    gl.LinkProgram(program);
    status = 0;
    gl.GetProgramiv(program, glLinkStatus, &status);
    // Attached shaders are only marked for deletion here; GL frees them along with the program, so
    // this is right whether or not the link succeeded.
    gl.DeleteShader(vertexShader);
    gl.DeleteShader(fragmentShader);
    if (status == 0) {
        gl.DeleteProgram(program);  // a failed build leaves no GL objects behind
        return base::fail("newShader couldn't link shader");
    }
    return program;
}

base::Result<shader> newShader(std::string_view source, double currentTime, opengl::Context& context) {
    auto program = createProgram(source, context);
    if (!program) return base::fail("newShader couldn't create program ({})", program.error());
    shader s;
    s.context = &context;
    s.program = *program;
    // GL reports -1 for a uniform that the source leaves unused and ignores a later set at -1, so
    // a source need not use all four.
    s.resolutionInput = context.GetUniformLocation(s.program, "iResolution");
    s.timeInput = context.GetUniformLocation(s.program, "iTime");
    s.timeDeltaInput = context.GetUniformLocation(s.program, "iTimeDelta");
    s.frameInput = context.GetUniformLocation(s.program, "iFrame");
    const std::uint32_t positionAttribute = context.GetAttribLocation(s.program, "position");
    createVertexBuffer(s, positionAttribute);
    s.startTime = currentTime;
    s.frameNumber = 0;
    return s;
}

void shader::render(int width, int height, double currentTime, double timeSincePreviousFrame) {
    opengl::Context& gl = *context;
    gl.UseProgram(program);
    gl.Uniform3f(resolutionInput, float(width), float(height), 1.0f);
    // The subtraction is done in double and only the small difference is narrowed to float. A
    // shader started at 12.5 s and drawn at 14 s sees iTime 1.5.
    gl.Uniform1f(timeInput, float(currentTime - startTime));
    gl.Uniform1f(timeDeltaInput, float(timeSincePreviousFrame));
    gl.Uniform1f(frameInput, float(frameNumber));
    gl.BindVertexArray(vertexArray);
    gl.BindBuffer(glArrayBuffer, vertexBuffer);
    gl.DrawArrays(glTriangles, 0, 6);
    // Counted after the draw, so the first frame sees iFrame 0.
    ++frameNumber;
}

// GL delays the deletion of a program in use, so it is unbound first. The fields keep their old
// names afterwards: the object must not be rendered again.
void shader::destroy() {
    opengl::Context& gl = *context;
    gl.BindVertexArray(0);
    gl.BindBuffer(glArrayBuffer, 0);
    gl.UseProgram(0);
    gl.DeleteVertexArrays(1, &vertexArray);
    gl.DeleteBuffers(1, &vertexBuffer);
    gl.DeleteProgram(program);
}

}  // namespace launcher::background
