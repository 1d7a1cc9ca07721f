/*
 * Keeps one animated shader built and draws it each frame, straight to the window or, above the
 * pixel limit, into a smaller texture that is then stretched over it. NewBackground has to come
 * first: it unpacks the sources, builds the first one and stores the GL context that the other
 * methods dereference. NextShader steps through the sources and hands the chosen one to SetShader.
 * A failed build leaves no shader behind, a state that Render checks for.
 */
#include "launcher/background/background.hpp"
#include "launcher/glprogram.hpp"
#include "launcher/glvalues.hpp"

#include <algorithm>
#include <cmath>

#include "base/gzip.hpp"

namespace launcher::background {
namespace {
constexpr std::string_view separator = "\xC2\xB7";  // "·"

constexpr int glTexture2D = 0x0DE1;
constexpr int glRGBA8 = 0x8058;
constexpr int glFramebuffer = 0x8D40;
constexpr int glDrawFramebuffer = 0x8CA9;
constexpr int glColorAttachment0 = 0x8CE0;
constexpr std::uint32_t glFramebufferComplete = 0x8CD5;
}  // namespace

// A 3840 x 2160 window has 8,294,400 pixels; with a limit of 2,073,600 the copy costs 829,440,
// which leaves 1,244,160 to shade. The scale applies to both sides, so it is the square root of
// 0.15, about 0.387, and the result is 1487 x 836.
shadedSize shadedSizeFor(int width, int height, std::int64_t pixelLimit) {
    const double pixels = double(width) * double(height);
    if (width <= 0 || height <= 0 || pixels <= double(pixelLimit)) return {width, height};
    // Above 7.5 times the limit the quarter takes over; without it the difference would turn
    // negative past ten times the limit and the square root below would be NaN.
    const double shaded = std::max(double(pixelLimit) / 4, double(pixelLimit) - scaledCopyCost * pixels);
    const double scale = std::sqrt(shaded / pixels);
    return {std::max(1, int(width * scale)), std::max(1, int(height * scale))};
}

base::Result<std::vector<std::string>> loadShaderSources() {
    const std::span<const unsigned char> compressed = compressedShaders();
    auto reader = base::GzipReader::open(
        std::string_view(reinterpret_cast<const char*>(compressed.data()), compressed.size()));
    if (!reader) return base::fail("loadShaderSources couldn't create decompressor ({})", reader.error());
    std::string text;
    char buffer[16384];
    for (;;) {
        auto n = (*reader)->read(buffer, sizeof buffer);
        if (!n) return base::fail("loadShaderSources couldn't read shaders ({})", n.error());
        if (*n == 0) break;
        text.append(buffer, *n);
    }
    if (auto closed = (*reader)->close(); !closed) {
        return base::fail("loadShaderSources couldn't close decompressor ({})", closed.error());
    }
    std::vector<std::string> sources;
    std::size_t start = 0;
    // The piece after the last separator is stored too, so even empty text gives one source and
    // front() in NewBackground has an element to return.
    for (;;) {
        const std::size_t end = text.find(separator, start);
        if (end == std::string::npos) {
            sources.push_back(text.substr(start));
            break;
        }
        sources.push_back(text.substr(start, end - start));
        start = end + separator.size();
    }
    return sources;
}

base::Result<Background> NewBackground(opengl::Context& context) {
    auto sources = loadShaderSources();
    if (!sources) return base::fail("NewBackground couldn't load shaders ({})", sources.error());
    auto first = newShader(sources->front(), 0, context);
    if (!first) return base::fail("NewBackground couldn't create shader ({})", first.error());
    Background background;
    background.context = &context;
    background.shaderSources = std::move(*sources);
    background.shaderNumber = 0;
    background.shader = std::move(*first);
    return background;
}

void Background::Render(int width, int height, double currentTime, double timeSincePreviousFrame) {
    if (!shader) {
        context->ClearColor(0, 0, 0, 1);
        context->Clear(glColorBufferBit);
        return;
    }
    const shadedSize size = shadedSizeFor(width, height, pixelLimit);
    // Equal sizes include empty windows, which shadedSizeFor returns unchanged, so prepareTarget
    // only gets sizes of at least 1 x 1.
    if (size == shadedSize{width, height} || !prepareTarget(size)) {
        shader->render(width, height, currentTime, timeSincePreviousFrame);
        return;
    }
    opengl::Context& gl = *context;
    gl.BindFramebuffer(glFramebuffer, targetFramebuffer);
    gl.Viewport(0, 0, std::uint32_t(size.width), std::uint32_t(size.height));
    shader->render(size.width, size.height, currentTime, timeSincePreviousFrame);
    // Only the draw binding moves to the window; the read binding stays on the target, which the
    // blit copies from.
    gl.BindFramebuffer(glDrawFramebuffer, 0);
    gl.BlitFramebuffer(0, 0, size.width, size.height, 0, 0, width, height, glColorBufferBit, glLinear);
    gl.BindFramebuffer(glFramebuffer, 0);
    gl.Viewport(0, 0, std::uint32_t(width), std::uint32_t(height));
}

bool Background::prepareTarget(shadedSize size) {
    if (targetUnusable) return false;
    if (size == targetSize) return true;
    opengl::Context& gl = *context;
    if (targetFramebuffer == 0) {
        targetTexture = createClampedTexture(gl, glTexture2D, glLinear);
        gl.GenFramebuffers(1, &targetFramebuffer);
    }
    gl.BindTexture(glTexture2D, targetTexture);
    gl.TexImage2D(glTexture2D, 0, glRGBA8, std::uint32_t(size.width), std::uint32_t(size.height), 0, glRGBA,
                  glUnsignedByte);
    gl.BindTexture(glTexture2D, 0);
    gl.BindFramebuffer(glFramebuffer, targetFramebuffer);
    gl.FramebufferTexture2D(glFramebuffer, glColorAttachment0, glTexture2D, targetTexture, 0);
    // Nothing resets this flag, so one incomplete framebuffer sends all later frames down the
    // direct path.
    targetUnusable = gl.CheckFramebufferStatus(glFramebuffer) != glFramebufferComplete;
    gl.BindFramebuffer(glFramebuffer, 0);
    targetSize = size;
    return !targetUnusable;
}

base::Status Background::NextShader(double currentTime) {
    int next = shaderNumber + 1;
    if (next == int(shaderSources.size())) next = 0;
    // Stored before the build, so after a failure the next call moves on to the following source
    // instead of repeating this one.
    shaderNumber = next;
    if (auto set = SetShader(shaderSources[next], currentTime); !set) {
        return base::fail("nextShader couldn't set shader ({})", set.error());
    }
    return base::ok();
}

base::Status Background::SetShader(std::string_view source, double currentTime) {
    // shader has no destructor that frees its GL objects, so destroy() has to run before reset()
    // forgets their names.
    if (shader) {
        shader->destroy();
        shader.reset();
    }
    auto built = newShader(source, currentTime, *context);
    if (!built) return base::fail("setShader couldn't create shader ({})", built.error());
    shader = std::move(*built);
    return base::ok();
}

}  // namespace launcher::background
