// The system's fonts through fontconfig: its choice for a sans-serif text with the character.
#include <fontconfig/fontconfig.h>

#include <mutex>

#include "launcher/text/systemfonts.hpp"

namespace launcher::text {
namespace {

// At most this many fonts are returned, so that a caller can try another when one does not load.
constexpr std::size_t offered = 4;

}  // namespace

std::vector<systemFont> systemFontsFor(char32_t codepoint) {
    static std::mutex mutex;
    static FcConfig* config = nullptr;  // read once, kept for the process's life
    std::lock_guard lock(mutex);
    std::vector<systemFont> fonts;
    // A failed load leaves the pointer null, so the next call tries again.
    if (config == nullptr && (config = FcInitLoadConfigAndFonts()) == nullptr) return fonts;
    FcPattern* pattern = FcPatternCreate();
    FcCharSet* characters = FcCharSetCreate();
    if (pattern == nullptr || characters == nullptr) {
        if (pattern != nullptr) FcPatternDestroy(pattern);
        if (characters != nullptr) FcCharSetDestroy(characters);
        return fonts;
    }
    FcCharSetAddChar(characters, FcChar32(codepoint));
    FcPatternAddCharSet(pattern, FC_CHARSET, characters);
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // The sort expects a pattern already completed by the configuration's rules and then by the
    // defaults.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultMatch;
    // FcTrue drops fonts that add no characters to those sorted before them.
    FcFontSet* sorted = FcFontSort(config, pattern, FcTrue, nullptr, &result);
    for (int k = 0; sorted != nullptr && k < sorted->nfont && fonts.size() < offered; ++k) {
        FcPattern* font = sorted->fonts[k];
        FcCharSet* has = nullptr;
        FcChar8* file = nullptr;
        int index = 0;
        FcBool scalable = FcFalse;
        // The character in the pattern only influences the order, so the list can hold fonts
        // without it and each must be checked.
        if (FcPatternGetCharSet(font, FC_CHARSET, 0, &has) != FcResultMatch || !FcCharSetHasChar(has, FcChar32(codepoint))) {
            continue;
        }
        if (FcPatternGetBool(font, FC_SCALABLE, 0, &scalable) == FcResultMatch && !scalable) continue;
        if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) continue;
        if (FcPatternGetInteger(font, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
        // The path is copied here because fontconfig's string belongs to the font's pattern and
        // goes when the set is destroyed. The mask turns an index of 0x20001 into 1.
        fonts.push_back({reinterpret_cast<const char*>(file), index & 0xFFFF});  // higher bits number a variable font's instance
    }
    if (sorted != nullptr) FcFontSetDestroy(sorted);
    FcCharSetDestroy(characters);
    FcPatternDestroy(pattern);
    return fonts;
}

}  // namespace launcher::text
