/*
 * Turns the items' centres and sizes into triangles and draws them with icons held in a texture
 * array. The constructor builds the program, then the vertex buffer from its attribute locations,
 * then the texture. Texture coordinates and layers are written into the vertex array once; draw
 * rewrites only the corner positions and uploads the whole array again. Item k owns both the k-th
 * block of vertices and layer k, so items must come in number order.
 */
#include "launcher/list/render.hpp"
#include "launcher/glprogram.hpp"
#include "launcher/glvalues.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

namespace launcher::list {
namespace {


// Corner offsets (in half edges) and texture coordinates of an item's six vertices; y grows downwards, so the
// first vertex is the top-left corner and shows the icon's first row.
struct corner {
    float dx, dy, u, v;
};
// Two triangles that share the diagonal from the top left to the bottom right corner.
constexpr corner corners[6] = {
    {-1, -1, 0, 0}, {-1, 1, 0, 1}, {1, 1, 1, 1}, {-1, -1, 0, 0}, {1, 1, 1, 1}, {1, -1, 1, 0},
};

[[noreturn]] void insufficientLayers(int maximumTextureLayers) {
    fmt::print(stdout, "insufficient layers: {}\n", maximumTextureLayers);
    std::fflush(stdout);
    std::exit(1);
}

}  // namespace

// A negative count becomes 0, since the count later sizes the vertex array as an unsigned number.
render::render(int itemCount, opengl::Context& context) : context(&context), itemCount(std::max(itemCount, 0)) {
    createShader();
    createTexture();
}

void render::createShader() {
    opengl::Context& gl = *context;
    program = linkBuiltInProgram(gl, gridVertexShader(), gridFragmentShader());

    aspectRatioInput = gl.GetUniformLocation(program, "aspectRatio");
    scrollInput = gl.GetUniformLocation(program, "scroll");
    textureInput = gl.GetUniformLocation(program, "s_texture");
    const std::uint32_t positionAttribute = gl.GetAttribLocation(program, "position");
    const std::uint32_t textureCoordinateAttribute = gl.GetAttribLocation(program, "a_texCoord");
    createVertexBuffer(positionAttribute, textureCoordinateAttribute);
}

// Each vertex is x, y, u, v, layer: five floats, 20 bytes apart. The position starts at byte 0,
// and the three-part texture coordinate (u, v, layer) at byte 8.
void render::createVertexBuffer(std::uint32_t positionAttribute, std::uint32_t textureCoordinateAttribute) {
    opengl::Context& gl = *context;
    gl.GenVertexArrays(1, &vertexArray);
    gl.BindVertexArray(vertexArray);
    gl.GenBuffers(1, &vertexBuffer);
    gl.BindBuffer(glArrayBuffer, vertexBuffer);
    gl.EnableVertexAttribArray(positionAttribute);
    gl.VertexAttribPointer(positionAttribute, 2, glFloat, false, floatsPerVertex * 4, 0);
    gl.EnableVertexAttribArray(textureCoordinateAttribute);
    gl.VertexAttribPointer(textureCoordinateAttribute, 3, glFloat, false, floatsPerVertex * 4, 8);

    vertexes.assign(std::size_t(itemCount) * floatsPerItem, 0.0f);
    for (int k = 0; k < itemCount; ++k) {
        // Floats 0 and 1 of each vertex stay zero here; draw fills them in.
        float* vertex = vertexes.data() + std::size_t(k) * floatsPerItem;
        for (const corner& c : corners) {
            vertex[2] = c.u;
            vertex[3] = c.v;
            vertex[4] = float(k);
            vertex += floatsPerVertex;
        }
    }
}

void render::createTexture() {
    opengl::Context& gl = *context;
    std::int32_t maximumTextureLayers = 0;
    gl.GetIntegerv(glMaxArrayTextureLayers, &maximumTextureLayers);
    // Must precede the allocation below, which asks for one layer per item.
    if (maximumTextureLayers < itemCount) insufficientLayers(maximumTextureLayers);
    gl.ActiveTexture(glTexture0);
    texture = createClampedTexture(gl, glTexture2DArray, glLinear);
    if (itemCount == 0) return;  // no layers to allocate
    // Only reserves storage; no pixels are passed, so the layers have no defined content until the
    // loop below fills them.
    gl.TexImage3D(glTexture2DArray, 0, glRGBA, iconEdge, iconEdge, std::uint32_t(itemCount), 0, glRGBA,
                  glUnsignedByte);
    // Every layer shows a dark tile until its icon arrives, and for good when the icon failed.
    std::vector<std::uint8_t> tile(iconBytes);
    for (std::size_t i = 0; i < tile.size(); i += 4) std::copy_n(placeholderColor, 4, tile.data() + i);
    for (int k = 0; k < itemCount; ++k) {
        gl.TexSubImage3D(glTexture2DArray, 0, 0, 0, k, iconEdge, iconEdge, 1, glRGBA, glUnsignedByte, tile);
    }
}

void render::PopulateImage(int itemNumber, std::span<const std::uint8_t> colors) {
    // A wrong item number or too short a buffer is ignored, and the layer keeps what it shows.
    if (itemNumber < 0 || itemNumber >= itemCount || colors.size() < iconBytes) return;
    opengl::Context& gl = *context;
    // Binds again because another texture may have been bound to this target since.
    gl.BindTexture(glTexture2DArray, texture);
    gl.TexSubImage3D(glTexture2DArray, 0, 0, 0, itemNumber, iconEdge, iconEdge, 1, glRGBA, glUnsignedByte,
                     colors.first(iconBytes));
}

void render::draw(const std::vector<gridItem>& items, float aspectRatio, float scroll) {
    if (itemCount == 0) return;
    opengl::Context& gl = *context;
    gl.UseProgram(program);
    gl.Uniform1f(aspectRatioInput, aspectRatio);
    gl.Uniform1f(scrollInput, scroll);
    // The sampler reads texture unit 0, and BindTexture below acts on the active unit, so unit 0
    // must be the active one when this runs.
    gl.Uniform1i(textureInput, 0);
    gl.BindVertexArray(vertexArray);
    gl.BindBuffer(glArrayBuffer, vertexBuffer);
    gl.BindTexture(glTexture2DArray, texture);

    // Guards the vertex array, which has room for itemCount items only.
    const std::size_t count = std::min(items.size(), std::size_t(itemCount));
    for (std::size_t k = 0; k < count; ++k) {
        const gridItem& item = items[k];
        const double half = 0.5 * item.size;
        float* vertex = vertexes.data() + k * floatsPerItem;
        for (const corner& c : corners) {
            // The centre plus or minus half the size: an item at x = 0.0875 with size 0.1 spans
            // 0.0375 to 0.1375.
            vertex[0] = float(item.x + c.dx * half);
            vertex[1] = float(item.y + c.dy * half);
            vertex += floatsPerVertex;
        }
    }
    gl.BufferData(glArrayBuffer, std::uint32_t(vertexes.size() * sizeof(float)), vertexes, glStaticDraw);
    // Six vertices per item written above; blocks beyond `count` are uploaded but not drawn.
    gl.DrawArrays(glTriangles, 0, std::uint32_t(6 * count));
}

}  // namespace launcher::list
