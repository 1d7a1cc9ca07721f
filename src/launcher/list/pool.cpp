/*
 * Works out how many icons a screen and its margins need, and manages the texture array that holds
 * them. The constructor only creates the texture; allocate must give it layers before upload
 * accepts anything.
 */
#include "launcher/list/pool.hpp"
#include "launcher/glprogram.hpp"
#include "launcher/glvalues.hpp"
#include "launcher/list/render.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace launcher::list {

// With the default layout at 16:9, ceil(0.5625 / 0.165) + 1 = 5 rows; the margin is then 3 rows
// each way, and itemsWanted gives (5 + 2 * 3) * 6 = 66.
int rowsOnScreen(const layout& l, double aspectRatio) {
    const double visibleHeight = aspectRatio > 0 ? 1 / aspectRatio : 1;
    return int(std::ceil(visibleHeight / l.step())) + 1;
}

int itemsOnScreen(const layout& l, double aspectRatio) { return rowsOnScreen(l, aspectRatio) * l.itemsPerRow(); }

int marginRows(const layout& l, double aspectRatio) { return std::max(2, (rowsOnScreen(l, aspectRatio) + 1) / 2); }

int itemsWanted(const layout& l, double aspectRatio) {
    return (rowsOnScreen(l, aspectRatio) + 2 * marginRows(l, aspectRatio)) * l.itemsPerRow();
}

// Keeps a pointer to the context, which must therefore outlive the pool.
iconPool::iconPool(opengl::Context& context) : context(&context) {
    opengl::Context& gl = *this->context;
    gl.GetIntegerv(glMaxArrayTextureLayers, &maximumTextureLayers);
    gl.ActiveTexture(glTexture0);
    textureName = createClampedTexture(gl, glTexture2DArray, glLinear);
}

int iconPool::layerLimit() const { return std::clamp(int(maximumTextureLayers), 0, maximumPoolLayers); }

void iconPool::allocate(int layers) {
    // At least one layer is requested even if the limit is 0, because the placeholder needs it.
    layerCount = std::clamp(layers, 1, std::max(layerLimit(), 1));
    opengl::Context& gl = *context;
    gl.BindTexture(glTexture2DArray, textureName);
    gl.TexImage3D(glTexture2DArray, 0, glRGBA, iconEdge, iconEdge, std::uint32_t(layerCount), 0, glRGBA,
                  glUnsignedByte);
    std::vector<std::uint8_t> tile(iconBytes);
    for (std::size_t i = 0; i < tile.size(); i += 4) std::copy_n(placeholderColor, 4, tile.data() + i);
    gl.TexSubImage3D(glTexture2DArray, 0, 0, 0, 0, iconEdge, iconEdge, 1, glRGBA, glUnsignedByte, tile);
}

void iconPool::upload(int layer, std::span<const std::uint8_t> pixels) {
    // Refusing layer 0 protects the placeholder. Before allocate, layerCount is 0 and every upload
    // is dropped silently, as are buffers that are too short.
    if (layer <= 0 || layer >= layerCount || pixels.size() < iconBytes) return;
    opengl::Context& gl = *context;
    gl.BindTexture(glTexture2DArray, textureName);
    gl.TexSubImage3D(glTexture2DArray, 0, 0, 0, layer, iconEdge, iconEdge, 1, glRGBA, glUnsignedByte,
                     pixels.first(iconBytes));
}

}  // namespace launcher::list
