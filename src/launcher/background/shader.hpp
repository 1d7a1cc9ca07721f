#pragma once
// One background source built into a GL program, with its full-screen quad.

#include <cstdint>
#include <string_view>

#include "base/error.hpp"
#include "opengl/context.hpp"

namespace launcher::background {

class shader {
public:
    // Draws the quad with the uniforms set for this frame, then counts the frame.
    void render(int width, int height, double currentTime, double timeSincePreviousFrame);
    // Unbinds everything and deletes the quad and the program.
    void destroy();

    opengl::Context* context = nullptr;
    std::uint32_t program = 0;
    std::uint32_t resolutionInput = 0;
    std::uint32_t timeInput = 0;
    std::uint32_t timeDeltaInput = 0;
    std::uint32_t frameInput = 0;
    std::uint32_t vertexArray = 0;
    std::uint32_t vertexBuffer = 0;
    double startTime = 0;  // launcher time (s) at which this shader became active
    int frameNumber = 0;
};

// Wraps a mainImage source into a complete program; `currentTime` becomes the shader's start time.
base::Result<shader> newShader(std::string_view source, double currentTime, opengl::Context& context);
base::Result<std::uint32_t> createProgram(std::string_view source, opengl::Context& context);

// The fixed parts of every background program.
std::string_view backgroundVertexShader();
std::string_view fragmentPrefix();

}  // namespace launcher::background
