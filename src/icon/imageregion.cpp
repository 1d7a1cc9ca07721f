/*
 * Turns a square of a picture into one line of text and back. Serialize writes its fields
 * unchecked, while ParseImageRegion splits the text at underscores, checks the numbers with
 * parseUnsigned and then takes the filled marker off the identifier. The two are inverse only when
 * the identifier has no underscore or trailing marker and no number is negative.
 */
#include "icon/imageregion.hpp"

#include <array>
#include <limits>

namespace icon {
namespace {

// Digits only, leading zeros allowed, up to 64 bits.
bool parseUnsigned(std::string_view text, std::uint64_t& value) {
    if (text.empty()) return false;
    std::uint64_t result = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, so that result cannot wrap: after 1844674407370955161 a digit
        // 5 still fits and a 6 is refused.
        if (result > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
        result = result * 10 + digit;
    }
    value = result;
    return true;
}

}  // namespace

std::string ImageRegion::Serialize() const {
    return fmt::format("{}{}_{}_{}_{}_{}", ImageID, Region.Filled ? filledMarker : "", Region.Left, Region.Top,
                       Region.Size, Region.Size);
}

ImageRegion NewImageRegion(std::string imageID, Region region) { return ImageRegion{std::move(imageID), region}; }

base::Result<ImageRegion> ParseImageRegion(std::string_view serializedID) {
    std::array<std::string_view, 5> parts;
    size_t count = 0;
    size_t start = 0;
    for (;;) {
        const size_t underscore = serializedID.find('_', start);
        const std::string_view part = serializedID.substr(start, underscore == std::string_view::npos
                                                                     ? std::string_view::npos
                                                                     : underscore - start);
        // A sixth part would be written past the array; the count of 6 makes the check after the
        // loop fail.
        if (count == parts.size()) {
            count = parts.size() + 1;
            break;
        }
        parts[count++] = part;
        if (underscore == std::string_view::npos) break;
        start = underscore + 1;
    }
    // The sizes are compared as text: 7 beside 07 fails, while 07 twice passes and is serialized
    // as 7.
    if (count != 5 || parts[3] != parts[4]) return base::fail("ParseImageRegion found malformed ID: {}", serializedID);
    std::array<std::uint64_t, 3> numbers{};
    for (size_t i = 0; i < numbers.size(); ++i) {
        // Numbers beyond the signed range would turn negative and address no picture.
        if (!parseUnsigned(parts[i + 1], numbers[i]) ||
            numbers[i] > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return base::fail("ParseImageRegion found a malformed ID: {}", serializedID);
        }
    }
    std::string_view id = parts[0];
    // For example, abc~fill_0_0_64_64 gives the identifier abc with Filled set. An empty
    // identifier or a size of 0 is accepted here; IsEmpty tells.
    const bool filled = id.ends_with(filledMarker);
    if (filled) id.remove_suffix(filledMarker.size());
    return NewImageRegion(std::string(id), Region{static_cast<std::int64_t>(numbers[0]),
                                                  static_cast<std::int64_t>(numbers[1]),
                                                  static_cast<std::int64_t>(numbers[2]), filled});
}

}  // namespace icon
