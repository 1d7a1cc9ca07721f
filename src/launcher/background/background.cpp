/*
 * Decompresses the embedded shader sources, splits them into a list and keeps one of them built as
 * the active background. NewBackground loads the list and builds the first entry; after that
 * NextShader walks the list in a ring and hands each source to SetShader, which swaps the GL
 * program. Render draws whatever is active at that moment.
 */
#include "launcher/background/background.hpp"
#include "launcher/glvalues.hpp"

#include "base/gzip.hpp"

namespace launcher::background {
namespace {
// Two bytes in UTF-8, so the split below must step over separator.size() bytes, not one.
constexpr std::string_view separator = "\xC2\xB7";  // "·"
}  // namespace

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
        // A read of 0 bytes is the end of the stream; errors arrive through the Result instead.
        if (*n == 0) break;
        text.append(buffer, *n);
    }
    if (auto closed = (*reader)->close(); !closed) {
        return base::fail("loadShaderSources couldn't close decompressor ({})", closed.error());
    }
    // N separators give N + 1 sources: "A·B" is cut at byte 1 and resumes at byte 3. Text without
    // a separator, even empty text, still yields one entry, so the list is never empty and
    // NewBackground may call front().
    std::vector<std::string> sources;
    std::size_t start = 0;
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
    shader->render(width, height, currentTime, timeSincePreviousFrame);
}

base::Status Background::NextShader(double currentTime) {
    int next = shaderNumber + 1;
    if (next == int(shaderSources.size())) next = 0;
    // The number moves on before the build, so a source that fails to build is passed over by the
    // next call instead of being tried again. With three sources, 2 is followed by 0.
    shaderNumber = next;
    if (auto set = SetShader(shaderSources[next], currentTime); !set) {
        return base::fail("nextShader couldn't set shader ({})", set.error());
    }
    return base::ok();
}

base::Status Background::SetShader(std::string_view source, double currentTime) {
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
