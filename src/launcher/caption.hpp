#pragma once
// The caption band: one line of text, centred, over a translucent dark band along the window's bottom edge.
// The text is rasterised and uploaded only when it or the window's size changes; drawing it allocates nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/text/text.hpp"
#include "opengl/context.hpp"

namespace launcher {

inline constexpr float captionBandOpacity = 0.6f;

// The band's rows for a window `height` pixels high: from `top` to the bottom edge.
struct captionBand {
    int top = 0;
    int height = 0;
};
captionBand captionBandFor(int windowHeight);

// The caption's shader sources, embedded at build time.
std::string_view captionVertexShader();
std::string_view captionFragmentShader();

class caption {
public:
    // Builds the program, the quad and the texture; the GL context must be current.
    explicit caption(opengl::Context& context);

    // Shows `text` (UTF-8) in a window of this size; shortened with an ellipsis to fit the width.
    void set(std::string_view text, int width, int height);
    // Draws the band; nothing when the text is empty.
    void draw(int width, int height);

    const std::string& text() const { return shown; }
    const text::coverageMap& coverage() const { return map; }
    int uploads = 0;  // how many times the texture was filled

private:
    opengl::Context* context;
    std::uint32_t program = 0;
    std::uint32_t rectangleInput = 0;
    std::uint32_t coverageInput = 0;
    std::uint32_t opacityInput = 0;
    std::uint32_t vertexArray = 0;
    std::uint32_t vertexBuffer = 0;
    std::uint32_t texture = 0;
    std::vector<float> quad;

    std::string shown;
    int shownWidth = -1;
    int shownHeight = -1;
    std::optional<text::font> font;
    std::vector<char32_t> codepoints;
    text::coverageMap map;
};

}  // namespace launcher
