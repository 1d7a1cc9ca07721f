/*
 * Rasterises one line of text into a coverage map, uploads that as a single-channel texture and
 * draws it over a band at the bottom of the window. set does the costly work and remembers the
 * text and size it was done for; draw only issues GL calls and relies on that remembered size.
 * Call set before draw in each frame, with the same width and height.
 */
#include "launcher/caption.hpp"
#include "launcher/glprogram.hpp"
#include "launcher/glvalues.hpp"

#include <algorithm>
#include <cmath>

namespace launcher {
namespace {

constexpr int glTexture2D = 0x0DE1;
constexpr int glR8 = 0x8229;
constexpr int glRed = 0x1903;
constexpr int glNearest = 0x2600;

constexpr float textShare = 0.55f;  // the font's pixel height over the band's

}  // namespace

// Six percent of the window's height, but at least 20 rows: a height of 720 gives 43.2, rounded to
// 43, with top 677; a height of 300 gives 18, raised to 20.
captionBand captionBandFor(int windowHeight) {
    const int height = std::max(20, int(std::lround(windowHeight * 0.06)));
    return {windowHeight - height, height};
}

caption::caption(opengl::Context& context) : context(&context) {
    opengl::Context& gl = context;
    program = linkBuiltInProgram(gl, captionVertexShader(), captionFragmentShader());
    rectangleInput = gl.GetUniformLocation(program, "rectangle");
    coverageInput = gl.GetUniformLocation(program, "coverage");
    opacityInput = gl.GetUniformLocation(program, "bandOpacity");
    const std::uint32_t cornerAttribute = gl.GetAttribLocation(program, "corner");

    gl.GenVertexArrays(1, &vertexArray);
    gl.BindVertexArray(vertexArray);
    gl.GenBuffers(1, &vertexBuffer);
    gl.BindBuffer(glArrayBuffer, vertexBuffer);
    // Corners in a unit square, as two triangles; the rectangle uniform set in draw says where the
    // band goes.
    quad = {0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1};
    gl.BufferData(glArrayBuffer, std::uint32_t(quad.size() * sizeof(float)), quad, glStaticDraw);
    gl.EnableVertexAttribArray(cornerAttribute);
    gl.VertexAttribPointer(cornerAttribute, 2, glFloat, false, 2 * 4, 0);

    texture = createClampedTexture(gl, glTexture2D, glNearest);
}

void caption::set(std::string_view text, int width, int height) {
    if (text == shown && width == shownWidth && height == shownHeight) return;
    if (text.empty()) {
        // The remembered size is kept too, so a later text at the same size reuses the texture's
        // storage and the font.
        shown.clear();  // nothing to draw; the texture stays as it is
        return;
    }
    const captionBand band = captionBandFor(height);
    const bool resized = width != shownWidth || height != shownHeight;
    shown.assign(text);
    shownWidth = width;
    shownHeight = height;
    // A window without area has no texture to fill. Its size is already recorded, so the next real
    // size counts as a resize and allocates the storage.
    if (width <= 0 || height <= 0) return;
    if (resized) {
        const float pixelHeight = float(band.height) * textShare;
        if (!font || font->pixelHeight() != pixelHeight) font.emplace(pixelHeight);
    }

    map.resize(width, band.height);
    text::decodeUTF8(text, codepoints);
    // Half the band's height stays free on either side: a band of 43 rows in a window 1280 wide
    // leaves 1237 pixels for the text.
    const float padding = float(band.height) / 2;
    bool ellipsis = false;
    const std::size_t count = font->fit(codepoints, float(width) - 2 * padding, ellipsis);
    const std::span<const char32_t> line(codepoints.data(), count);
    const float lineWidth = font->measure(line) + (ellipsis ? font->measure(std::u32string_view(U"\u2026")) : 0.0f);
    const float left = std::round((float(width) - lineWidth) / 2);
    const int baseline = (band.height - font->lineHeight()) / 2 + font->ascent();
    font->draw(line, ellipsis, left, baseline, map);

    opengl::Context& gl = *context;
    gl.BindTexture(glTexture2D, texture);
    if (resized) {
        gl.TexImage2D(glTexture2D, 0, glR8, std::uint32_t(width), std::uint32_t(band.height), 0, glRed,
                      glUnsignedByte);
    }
    // Rows are one byte per pixel without padding. This needs the unpack alignment of 1 that
    // launcher::Started sets; with GL's default of 4, widths not divisible by 4 would come out
    // skewed.
    gl.TexSubImage2D(glTexture2D, 0, 0, 0, std::uint32_t(width), std::uint32_t(band.height), glRed, glUnsignedByte,
                     map.pixels);
    ++uploads;
}

void caption::draw(int width, int height) {
    // At another size the texture would be stretched, so nothing is drawn until set has run for
    // this one.
    if (shown.empty() || width <= 0 || height <= 0 || width != shownWidth || height != shownHeight) return;
    const captionBand band = captionBandFor(height);
    opengl::Context& gl = *context;
    gl.UseProgram(program);
    // Clip coordinates run from -1 to 1, so 43 rows of 720 end at -1 + 86 / 720, about -0.88.
    gl.Uniform4f(rectangleInput, -1, -1, 1, -1 + 2 * float(band.height) / float(height));
    gl.Uniform1i(coverageInput, 0);
    gl.Uniform1f(opacityInput, captionBandOpacity);
    gl.BindVertexArray(vertexArray);
    gl.BindBuffer(glArrayBuffer, vertexBuffer);
    gl.BindTexture(glTexture2D, texture);
    gl.DrawArrays(glTriangles, 0, 6);
}

}  // namespace launcher
