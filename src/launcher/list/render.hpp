#pragma once
// Draws the grid: each icon shown is a square of two triangles sampling one layer of the icon pool's texture
// array; the whole grid is one draw call. Only the icons added for the frame are drawn.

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
// What an icon's place shows until its pixels are in (RGBA): the pool's layer 0.
inline constexpr std::uint8_t placeholderColor[4] = {28, 28, 34, 255};

// The grid's shader sources, embedded at build time.
std::string_view gridVertexShader();
std::string_view gridFragmentShader();

class render {
public:
    // Builds the program and the vertex buffer; the GL context must be current.
    explicit render(opengl::Context& context);

    // The frame's icons: begin, one add per icon (later ones on top), draw.
    void begin() { drawn = 0; }
    void add(const gridItem& item);
    // Draws the icons added, sampling `texture` (a 2D texture array).
    void draw(std::uint32_t texture, float aspectRatio, float scroll);

    // The vertices of the icons added.
    std::span<const float> vertexData() const { return {vertexes.data(), drawn * floatsPerItem}; }
    std::size_t drawnCount() const { return drawn; }

private:
    void createShader();
    void createVertexBuffer(std::uint32_t positionAttribute, std::uint32_t textureCoordinateAttribute);

    opengl::Context* context;
    std::uint32_t program = 0;
    std::uint32_t aspectRatioInput = 0;
    std::uint32_t scrollInput = 0;
    std::uint32_t textureInput = 0;
    std::uint32_t vertexArray = 0;
    std::uint32_t vertexBuffer = 0;
    std::vector<float> vertexes;  // grows to the most icons a frame has drawn, then stays
    std::size_t drawn = 0;
};

}  // namespace launcher::list
