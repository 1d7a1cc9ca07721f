/*
 * Joins a picture's web address and the reference of its local copy into one string, and splits
 * such a string again. pictureAddress escapes the reference so that it cannot contain the marker,
 * and parsePictureAddress relies on this when it searches from the end and decodes what follows.
 */
#include "webresource/address.hpp"

namespace webresource {
namespace {

bool plain(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '.' ||
           c == '_' || c == '~' || c == '-';
}

}  // namespace

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percentDecode(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // When the escape is incomplete, only the "%" is copied and the next character is examined
        // afresh, so "%%41" gives "%A" and "100%" stays as it is.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

PictureAddress parsePictureAddress(std::string_view address) {
    // The last marker is the right one even if the web address holds another, because "#" in a
    // reference is written %23.
    const size_t marker = address.rfind(localMarker);
    if (marker == std::string_view::npos) return {std::string(address), ""};
    return {std::string(address.substr(0, marker)), percentDecode(address.substr(marker + localMarker.size()))};
}

std::string pictureAddress(std::string_view web, std::string_view local) {
    std::string address(web);
    if (local.empty()) return address;
    address += localMarker;
    static constexpr char digits[] = "0123456789ABCDEF";
    for (const char c : local) {
        // Where char is signed, a byte above 0x7f would be negative and index outside the digits;
        // as unsigned, 0xC3 gives digits 12 and 3, "%C3".
        const auto byte = static_cast<unsigned char>(c);
        if (plain(byte)) {
            address.push_back(c);
        } else {
            address.push_back('%');
            address.push_back(digits[byte >> 4]);
            address.push_back(digits[byte & 15]);
        }
    }
    return address;
}

}  // namespace webresource
