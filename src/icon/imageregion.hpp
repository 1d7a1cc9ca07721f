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

    // "%s_%d_%d_%d_%d": the identifier, left, top, and the size twice. The filled form follows the identifier
    // with filledMarker, so that builds before it read the line as a region of a picture that they do not have
    // (every other definition of the list stays theirs).
    std::string Serialize() const;
    bool IsEmpty() const { return ImageID.empty() || Region.IsEmpty(); }
    bool operator==(const ImageRegion&) const = default;
};

inline constexpr std::string_view filledMarker = "~fill";

ImageRegion NewImageRegion(std::string imageID, Region region);

base::Result<ImageRegion> ParseImageRegion(std::string_view serializedID);

}  // namespace icon
