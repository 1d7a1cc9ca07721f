#pragma once
// The icon pool: one texture array whose layers hold the icons of the items in and near the view, sized from the
// screen, never one layer per game. Layer 0 holds the placeholder that an item shows while it has no layer.

#include <cstdint>
#include <span>

#include "launcher/list/layout.hpp"
#include "opengl/context.hpp"

namespace launcher::list {

// The rows of icons that a window of this aspect ratio can show at once at the layout's size and spacing: those
// that fit, and one more cut at the edges.
int rowsOnScreen(const layout& l, double aspectRatio);
// The icons of one screen: as many full rows.
int itemsOnScreen(const layout& l, double aspectRatio);
// The rows kept ready above and below the view, each way: half a screen, at least 2.
int marginRows(const layout& l, double aspectRatio);
// The icons the pool holds for the screen and its margins.
int itemsWanted(const layout& l, double aspectRatio);
// The pool never grows beyond this many layers (128 MiB), whatever the driver offers.
inline constexpr int maximumPoolLayers = 512;

class iconPool {
public:
    // Makes the texture array, without layers yet; the GL context must be current.
    explicit iconPool(opengl::Context& context);

    // The driver's limit (GL_MAX_ARRAY_TEXTURE_LAYERS).
    int driverLayers() const { return maximumTextureLayers; }
    // The most layers this pool may have: the driver's limit, at most maximumPoolLayers.
    int layerLimit() const;
    // Gives the array `layers` layers (at most layerLimit()): layer 0 the placeholder, the others empty. What
    // the layers held before is gone.
    void allocate(int layers);
    int layers() const { return layerCount; }
    // Uploads 256 x 256 RGBA pixels (at least 262,144 bytes; the first are read) into a layer other than 0.
    void upload(int layer, std::span<const std::uint8_t> pixels);
    std::uint32_t texture() const { return textureName; }

private:
    opengl::Context* context;
    std::uint32_t textureName = 0;
    std::int32_t maximumTextureLayers = 0;
    int layerCount = 0;
};

}  // namespace launcher::list
