// The caption band follows the window's height: 6 % of it along the bottom edge, 65 rows at 1080 as always.
#include <gtest/gtest.h>

#include "launcher/caption.hpp"

namespace {

TEST(CaptionBand, ScalesWithTheHeightAlongTheBottomEdge) {
    const struct {
        int windowHeight, top, height;
    } cases[] = {
        {768, 722, 46}, {1080, 1015, 65}, {1440, 1354, 86}, {2160, 2030, 130}, {200, 180, 20},  // at least 20
    };
    for (const auto& c : cases) {
        const launcher::captionBand band = launcher::captionBandFor(c.windowHeight);
        EXPECT_EQ(band.top, c.top) << c.windowHeight;
        EXPECT_EQ(band.height, c.height) << c.windowHeight;
    }
}

}  // namespace
