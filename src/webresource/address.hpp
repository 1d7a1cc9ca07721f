#pragma once
// A picture's address: its web address and, where a store keeps a copy of it on this PC, that copy's reference in
// the fragment, "<web address>#local=<reference>". The fragment never leaves the PC (HTTP clients drop it), so
// other programs and older builds download the web address alone; a copy without a web address is
// "#local=<reference>". In the reference every byte but A-Z a-z 0-9 / . _ ~ - is written %XX.

#include <string>
#include <string_view>

namespace webresource {

struct PictureAddress {
    std::string web;    // "" when there is none
    std::string local;  // the copy's reference (decoded), "" when there is none
};

inline constexpr std::string_view localMarker = "#local=";

PictureAddress parsePictureAddress(std::string_view address);
std::string pictureAddress(std::string_view web, std::string_view local);

// %XX decoded; a "%" without two hexadecimal digits after it stays as it is.
std::string percentDecode(std::string_view text);
// The value of a hexadecimal digit, or -1.
int hexValue(char c);

}  // namespace webresource
