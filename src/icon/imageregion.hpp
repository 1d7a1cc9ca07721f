#pragma once
// A picture identifier with a square of that picture; its text form names icons everywhere.

#include <string>
#include <string_view>

#include "base/error.hpp"
#include "icon/region.hpp"

namespace icon {

struct ImageRegion {
    std::string ImageID;
    icon::Region Region;

    // "%s_%d_%d_%d_%d": the identifier, left, top, and the size twice.
    std::string Serialize() const;
    bool IsEmpty() const { return ImageID.empty() || Region.IsEmpty(); }
    bool operator==(const ImageRegion&) const = default;
};

ImageRegion NewImageRegion(std::string imageID, Region region);

base::Result<ImageRegion> ParseImageRegion(std::string_view serializedID);

}  // namespace icon
