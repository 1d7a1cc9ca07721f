#pragma once
// Draws the grid: every icon is one layer of a texture array and a square of two triangles; the whole grid is
// one draw call.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "launcher/list/layout.hpp"
#include "opengl/context.hpp"

namespace launcher::list {

inline constexpr int iconEdge = 256;
inline constexpr std::size_t iconBytes = std::size_t{iconEdge} * iconEdge * 4;
inline constexpr int floatsPerVertex = 5;
inline constexpr int floatsPerItem = 6 * floatsPerVertex;
// What an icon's layer shows until its pixels arrive (RGBA).
inline constexpr std::uint8_t placeholderColor[4] = {28, 28, 34, 255};

// The grid's shader sources, embedded at build time.
std::string_view gridVertexShader();
std::string_view gridFragmentShader();

class render {
public:
    // Builds the program, the vertex buffer and the texture array; the GL context must be current. Ends the
    // program ("insufficient layers: %d") when GL offers fewer texture-array layers than items.
    render(int itemCount, opengl::Context& context);

    // Uploads the 256 x 256 RGBA icon of item `itemNumber` (at least 262,144 bytes; the first are read).
    void PopulateImage(int itemNumber, std::span<const std::uint8_t> colors);
    // Draws one frame; `items` in number order.
    void draw(const std::vector<gridItem>& items, float aspectRatio, float scroll);

    const std::vector<float>& vertexData() const { return vertexes; }

private:
    void createShader();
    void createVertexBuffer(std::uint32_t positionAttribute, std::uint32_t textureCoordinateAttribute);
    void createTexture();

    opengl::Context* context;
    int itemCount;
    std::uint32_t program = 0;
    std::uint32_t aspectRatioInput = 0;
    std::uint32_t scrollInput = 0;
    std::uint32_t textureInput = 0;
    std::uint32_t vertexArray = 0;
    std::uint32_t vertexBuffer = 0;
    std::vector<float> vertexes;
    std::uint32_t texture = 0;
};

}  // namespace launcher::list
