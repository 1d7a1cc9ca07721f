#pragma once
// The animated background: one of the embedded mainImage sources fills the window each frame.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "launcher/background/shader.hpp"
#include "opengl/context.hpp"

namespace launcher::background {

// The embedded sources: a gzip stream of the sources joined by "·".
std::span<const unsigned char> compressedShaders();
// The embedded sources in stored order.
base::Result<std::vector<std::string>> loadShaderSources();

class Background {
public:
    // Draws the active shader; without one (its build failed) the frame is cleared to black instead.
    void Render(int width, int height, double currentTime, double timeSincePreviousFrame);
    // Activates the next source, after the last the first.
    base::Status NextShader(double currentTime);
    // Replaces the active shader by one built from `source`. The old one is destroyed first, so after a failed
    // build no shader is active until a later switch succeeds.
    base::Status SetShader(std::string_view source, double currentTime);

    opengl::Context* context = nullptr;
    std::vector<std::string> shaderSources;
    int shaderNumber = 0;
    std::optional<background::shader> shader;
};

// The first source becomes active with a start time of 0. The GL context must be current.
base::Result<Background> NewBackground(opengl::Context& context);

}  // namespace launcher::background
