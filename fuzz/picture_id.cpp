// Picture identifiers: exactly 32 hexadecimal digits decode, and encoding gives them back in lower case; any
// hash encodes to an identifier that decodes to it.

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "webresource/remotestore.hpp"

namespace {

[[noreturn]] void fault(const char* what) {
    std::fprintf(stderr, "picture identifier: %s\n", what);
    std::abort();
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The expected form is worked out here without the decoder, so that accepting too much and
    // refusing too much both show.
    bool wellFormed = text.size() == 32;
    for (char c : text) wellFormed = wellFormed && isHexDigit(c);

    const auto hash = webresource::decodeID(text);
    if (hash.has_value() != wellFormed) fault("decoding disagrees with the identifier's form");
    if (hash) {
        std::string lower(text);
        // The cast matters because tolower is undefined for negative values other than EOF, which
        // a signed char can hold.
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (webresource::encodeID(*hash) != lower) fault("an identifier does not encode back");
    }

    // The same bytes serve again as a raw hash, 8 for each half; 16 bytes give the 32 digits
    // expected below. Only the round trip is compared, so the machine's byte order does not
    // matter.
    if (size >= 16) {
        bitmap::Hash raw;
        std::memcpy(&raw.Horizontal, data, 8);
        std::memcpy(&raw.Vertical, data + 8, 8);
        const std::string id = webresource::encodeID(raw);
        const auto back = webresource::decodeID(id);
        if (id.size() != 32 || !back || *back != raw) fault("a hash does not survive its identifier");
    }
    return 0;
}
