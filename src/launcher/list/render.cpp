/*
 * Builds the frame's icons as one array of triangle vertices in memory and hands it to the GL in a
 * single draw. Construction links the program, looks up its inputs and records the vertex layout
 * in a vertex array object. After that, each add writes six vertices behind those already counted,
 * and draw uploads the counted part alone. The count decides what is valid: vertices of earlier
 * frames may remain beyond it.
 */
#include "launcher/list/render.hpp"
#include "launcher/glprogram.hpp"
#include "launcher/glvalues.hpp"

namespace launcher::list {
namespace {

// Corner offsets (in half edges) and texture coordinates of an item's six vertices; y grows downwards, so the
// first vertex is the top-left corner and shows the icon's first row.
struct corner {
    float dx, dy, u, v;
};
// Both triangles share the diagonal from the top-left to the bottom-right corner.
constexpr corner corners[6] = {
    {-1, -1, 0, 0}, {-1, 1, 0, 1}, {1, 1, 1, 1}, {-1, -1, 0, 0}, {1, 1, 1, 1}, {1, -1, 1, 0},
};

// Room for this many icons from the start: a screen of them and more.
constexpr std::size_t initialIcons = 256;

}  // namespace

render::render(opengl::Context& context) : context(&context) { createShader(); }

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

void render::createVertexBuffer(std::uint32_t positionAttribute, std::uint32_t textureCoordinateAttribute) {
    opengl::Context& gl = *context;
    gl.GenVertexArrays(1, &vertexArray);
    gl.BindVertexArray(vertexArray);
    gl.GenBuffers(1, &vertexBuffer);
    gl.BindBuffer(glArrayBuffer, vertexBuffer);
    gl.EnableVertexAttribArray(positionAttribute);
    // A vertex takes 20 bytes: two position floats at byte 0, then u, v and the layer at byte 8.
    gl.VertexAttribPointer(positionAttribute, 2, glFloat, false, floatsPerVertex * 4, 0);
    gl.EnableVertexAttribArray(textureCoordinateAttribute);
    gl.VertexAttribPointer(textureCoordinateAttribute, 3, glFloat, false, floatsPerVertex * 4, 8);
    vertexes.resize(initialIcons * floatsPerItem);
}

void render::add(const gridItem& item) {
    // The 257th icon needs 7710 floats where 7680 exist, so the array grows to 15390, room for 513
    // icons.
    if ((drawn + 1) * floatsPerItem > vertexes.size()) vertexes.resize(2 * vertexes.size() + floatsPerItem);
    // The item's x and y are its centre: x 0.5 with size 0.2 spans 0.4 to 0.6.
    const double half = 0.5 * item.size;
    float* vertex = vertexes.data() + drawn * floatsPerItem;
    for (const corner& c : corners) {
        vertex[0] = float(item.x + c.dx * half);
        vertex[1] = float(item.y + c.dy * half);
        vertex[2] = c.u;
        vertex[3] = c.v;
        vertex[4] = float(item.layer);
        vertex += floatsPerVertex;
    }
    ++drawn;
}

void render::draw(std::uint32_t texture, float aspectRatio, float scroll) {
    if (drawn == 0) return;
    opengl::Context& gl = *context;
    gl.UseProgram(program);
    gl.Uniform1f(aspectRatioInput, aspectRatio);
    gl.Uniform1f(scrollInput, scroll);
    // The sampler reads texture unit 0, so that unit must be the active one when the texture is
    // bound below.
    gl.Uniform1i(textureInput, 0);
    gl.BindVertexArray(vertexArray);
    gl.BindBuffer(glArrayBuffer, vertexBuffer);
    gl.BindTexture(glTexture2DArray, texture);
    const std::span<const float> data = vertexData();
    gl.BufferData(glArrayBuffer, std::uint32_t(data.size() * sizeof(float)), data, glStaticDraw);
    gl.DrawArrays(glTriangles, 0, std::uint32_t(6 * drawn));
}

}  // namespace launcher::list
