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

// The background costs at most what shading this many pixels costs. A window within it is shaded whole; a larger
// one is shaded smaller and scaled up (the pictures are smooth), and as the scaled copy touches every pixel of the
// window, at about a tenth of the cost of shading one, the shaded picture is smaller by that share of the window.
inline constexpr std::int64_t maximumShadedPixels = 1920 * 1080;
inline constexpr double scaledCopyCost = 0.1;  // of shading a pixel, per window pixel

// The size the background is shaded at for a window: the window's own within `pixelLimit`, else the same shape
// with pixelLimit - scaledCopyCost x the window's pixels (at least a quarter of pixelLimit).
struct shadedSize {
    int width = 0;
    int height = 0;
    bool operator==(const shadedSize&) const = default;
};
shadedSize shadedSizeFor(int width, int height, std::int64_t pixelLimit);

// The embedded sources: a gzip stream of the sources joined by "·".
std::span<const unsigned char> compressedShaders();
// The embedded sources in stored order.
base::Result<std::vector<std::string>> loadShaderSources();

class Background {
public:
    // Draws the active shader over the window; above the pixel limit it is shaded into a smaller picture that is
    // scaled up to the window. Without a shader (its build failed) the frame is cleared to black instead. Leaves
    // the window's framebuffer bound and the viewport on the whole window.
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
    std::int64_t pixelLimit = maximumShadedPixels;

private:
    // Makes the off-screen picture `size` large; false when GL cannot draw into it (the window is shaded then).
    bool prepareTarget(shadedSize size);

    std::uint32_t targetFramebuffer = 0;
    std::uint32_t targetTexture = 0;
    shadedSize targetSize;
    bool targetUnusable = false;
};

// The first source becomes active with a start time of 0. The GL context must be current.
base::Result<Background> NewBackground(opengl::Context& context);

}  // namespace launcher::background
