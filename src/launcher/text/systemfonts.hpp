#pragma once
// The system's own fonts, for the characters the embedded font lacks. One implementation per platform:
// fontconfig elsewhere (systemfonts_fontconfig.cpp), the system's font fallback and font folders on Windows
// (systemfonts_windows.cpp).

#include <string>
#include <vector>

namespace launcher::text {

struct systemFont {
    std::string path;
    int index = 0;  // the font's number in a collection file
};

// Font files of the system that map the character, best first (a few at most); none when no font has it.
std::vector<systemFont> systemFontsFor(char32_t codepoint);

}  // namespace launcher::text
