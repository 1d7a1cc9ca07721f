// Image region texts: what parses serializes to text that parses to the same region, and to the very same text
// when the numbers are written without leading zeros; regions built from raw numbers parse back when they can (an
// identifier that ends in the filled form's marker reads back as that form).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "icon/imageregion.hpp"

namespace {

[[noreturn]] void fault(const char* what) {
    std::fprintf(stderr, "image region: %s\n", what);
    std::abort();
}

std::vector<std::string_view> split(std::string_view text) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t underscore = text.find('_');
        parts.push_back(text.substr(0, underscore));
        if (underscore == std::string_view::npos) return parts;
        text.remove_prefix(underscore + 1);
    }
}

bool canonicalNumber(std::string_view digits) { return digits == "0" || !digits.starts_with('0'); }

void parseText(std::string_view text) {
    auto region = icon::ParseImageRegion(text);
    if (!region) return;
    const auto parts = split(text);
    if (parts.size() != 5 || parts[3] != parts[4]) fault("accepted a text that is not five parts with equal sizes");
    const std::string marked = region->ImageID + (region->Region.Filled ? std::string(icon::filledMarker) : "");
    if (marked != parts[0]) fault("the identifier and the form are not the first part");
    if (region->Region.Left < 0 || region->Region.Top < 0 || region->Region.Size < 0) fault("a negative number");
    const std::string serialized = region->Serialize();
    auto again = icon::ParseImageRegion(serialized);
    if (!again || *again != *region) fault("a serialized region does not parse back to itself");
    const bool canonical = canonicalNumber(parts[1]) && canonicalNumber(parts[2]) && canonicalNumber(parts[3]);
    if (canonical && serialized != text) fault("a canonical text serializes differently");
    if (!canonical && serialized == text) fault("leading zeros survived serialization");
}

// Three raw 64-bit numbers and an identifier: serialized, they parse back exactly when nothing is negative and
// the identifier has no "_".
void serializeRaw(const std::uint8_t* data, std::size_t size) {
    if (size < 24) return;
    std::int64_t numbers[3];
    std::memcpy(numbers, data, sizeof numbers);
    const icon::ImageRegion region = icon::NewImageRegion(
        std::string(reinterpret_cast<const char*>(data) + 24, size - 24), {numbers[0], numbers[1], numbers[2]});
    auto back = icon::ParseImageRegion(region.Serialize());
    const bool representable = numbers[0] >= 0 && numbers[1] >= 0 && numbers[2] >= 0 &&
                               region.ImageID.find('_') == std::string::npos;
    if (representable != back.has_value()) fault("parsing a serialized region disagrees with its numbers");
    const bool marked = region.ImageID.ends_with(icon::filledMarker);
    if (back && !marked && *back != region) fault("a serialized region parses to another region");
    if (back && marked && (back->ImageID + std::string(icon::filledMarker) != region.ImageID || !back->Region.Filled)) {
        fault("an identifier with the marker does not read back as the filled form");
    }
    if (region.IsEmpty() != (region.ImageID.empty() || numbers[2] == 0)) fault("IsEmpty is wrong");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    parseText(std::string_view(reinterpret_cast<const char*>(data), size));
    serializeRaw(data, size);
    return 0;
}
