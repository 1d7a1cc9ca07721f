/*
 * Measures, shortens, wraps and draws text as 8-bit coverage, with stb_truetype reading the fonts
 * and rasterising the glyphs. Measuring and drawing both go through state::lookup, which tries the
 * embedded font, then the system faces shared by the process, and remembers the outcome of such a
 * fallback. A glyph reference carries its own font and scale, so one line can mix fonts. A mutex
 * guards the shared faces, but a font object's own cache and glyph buffer have no lock, and even
 * const measuring can fill the cache: use an object from one thread at a time.
 */
#include "launcher/text/text.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "base/files.hpp"
#include "base/utf8.hpp"
#include "launcher/text/systemfonts.hpp"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wcast-qual"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#pragma GCC diagnostic ignored "-Wuseless-cast"
#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb_truetype.h>
#pragma GCC diagnostic pop

namespace launcher::text {
namespace {

constexpr char32_t ellipsisCharacter = 0x2026;

}  // namespace

void decodeUTF8(std::string_view text, std::vector<char32_t>& codepoints) {
    codepoints.clear();
    std::size_t at = 0;
    while (at < text.size()) codepoints.push_back(base::nextCodePoint(text, at));
}

// Negative sizes become 0, and old coverage is cleared even when the size stays the same.
void coverageMap::resize(int w, int h) {
    width = std::max(w, 0);
    height = std::max(h, 0);
    pixels.assign(std::size_t(width) * std::size_t(height), 0);
}

namespace {

// Characters drawn with the system's fonts: never the control characters, which stay boxes.
bool mayFallBack(char32_t c) { return c >= 0x20 && !(c >= 0x7F && c < 0xA0) && !(c >= 0xD800 && c < 0xE000); }

// Font files larger than this are not loaded, and no more than this many are held.
constexpr std::uint64_t maximumFontFile = 64u << 20;
constexpr std::size_t maximumFaces = 8;

// `info` keeps a pointer into the bytes of `data`, so a face must not be moved or its data changed
// once the font is initialised.
struct face {
    std::string data;
    stbtt_fontinfo info{};
};

// A font file's bytes, "" for one that cannot be read or is larger than the limit (also when it grew since).
std::string contentOf(const std::string& path) {
    auto opened = base::openFileIfExists(path);
    if (!opened || !*opened || (*opened)->size > maximumFontFile) return "";
    base::FileReader& file = *(*opened)->reader;
    // The extra byte reveals growth: a file stated as 1000 bytes gets a buffer of 1001, and
    // filling it all means that the file is longer than stated.
    std::string bytes(static_cast<std::size_t>((*opened)->size) + 1, '\0');
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        auto n = file.read(bytes.data() + filled, bytes.size() - filled);
        if (!n) return "";
        if (*n == 0) break;
        filled += *n;
    }
    (void)file.close();
    if (filled == bytes.size()) return "";
    bytes.resize(filled);
    return bytes;
}

// The system's fonts that the process has loaded for characters the embedded font lacks, shared by every font
// object; each character is looked up once.
class fallbackFaces {
public:
    struct found {
        const face* in = nullptr;  // null: no font has it
        int glyph = 0;
    };

    // The lock is held through the search and any file loading, so a second thread asking for the
    // same character waits and then finds the stored answer. Failures are stored too, so a
    // character no font has is not searched for again.
    found find(char32_t c) {
        std::lock_guard lock(mutex_);
        if (auto known = byCharacter_.find(c); known != byCharacter_.end()) return known->second;
        found result;
        for (const systemFont& candidate : systemFontsFor(c)) {
            const face* loaded = load(candidate);
            if (loaded == nullptr) continue;
            const int glyph = stbtt_FindGlyphIndex(&loaded->info, int(c));
            // A glyph without an outline (a colour emoji's bitmap) would draw nothing: the box says more.
            const bool blank = c == U' ' || (c >= 0x2000 && c <= 0x200F) || c == 0x3000;
            // Glyph 0 stands for a missing character, so it does not count as found. Space
            // characters are accepted without an outline, since drawing nothing is right for them.
            if (glyph > 0 && (blank || !stbtt_IsGlyphEmpty(&loaded->info, glyph))) {
                result = {loaded, glyph};
                break;
            }
        }
        byCharacter_.emplace(c, result);
        return result;
    }

private:
    // Returns the face for one font of a file, loading it at the first request. A null result is
    // remembered as well, so a file that failed, or came when the limit was reached, is not tried
    // again. Files that fail do not count towards the limit.
    const face* load(const systemFont& font) {
        const std::string key = font.path + '\n' + std::to_string(font.index);
        if (auto known = byFile_.find(key); known != byFile_.end()) return known->second;
        const face* loaded = nullptr;
        if (faces_.size() < maximumFaces) {
            auto made = std::make_unique<face>();
            made->data = contentOf(font.path);
            const auto* bytes = reinterpret_cast<const unsigned char*>(made->data.data());
            // With no bytes there is nothing to parse, so -1 stands in; stb_truetype also gives -1
            // for an index the file does not have.
            const int offset = made->data.empty() ? -1 : stbtt_GetFontOffsetForIndex(bytes, font.index);
            if (offset >= 0 && stbtt_InitFont(&made->info, bytes, offset)) {
                // Growing the vector moves only the owning pointers, not the faces, so the
                // addresses kept in both maps and in the font objects stay valid. No face is
                // removed while the process runs.
                faces_.push_back(std::move(made));
                loaded = faces_.back().get();
            }
        }
        byFile_.emplace(key, loaded);
        return loaded;
    }

    std::mutex mutex_;
    std::vector<std::unique_ptr<face>> faces_;
    std::unordered_map<std::string, const face*> byFile_;
    std::unordered_map<char32_t, found> byCharacter_;
};

fallbackFaces& systemFaces() {
    static fallbackFaces faces;
    return faces;
}

// One glyph of the embedded font or of a system font, with its font's scale.
struct glyphRef {
    // Null in a default reference means that no glyph follows, which turns kerning off in
    // advanceOf.
    const stbtt_fontinfo* info = nullptr;
    int glyph = 0;
    float scale = 1;
};

}  // namespace

struct font::state {
    stbtt_fontinfo info{};
    float scale = 1;
    float emPixels = 1;  // the em square in pixels, which a system font's glyphs share
    int ascent = 0, descent = 0, lineGap = 0;
    // The characters the embedded font lacks, as this object found them.
    std::unordered_map<char32_t, glyphRef> fallen;

    // The embedded font wins whenever it has the character. Otherwise a system font's glyph is
    // used, or the embedded font's glyph 0 when none is found or the character may not fall back.
    glyphRef lookup(char32_t c) {
        const int g = stbtt_FindGlyphIndex(&info, int(c));
        if (g > 0 || !mayFallBack(c)) return {&info, g, scale};
        auto known = fallen.find(c);
        if (known == fallen.end()) {
            glyphRef ref{&info, 0, scale};
            const fallbackFaces::found found = systemFaces().find(c);
            if (found.in != nullptr) {
                // Scaling by the em square, not by ascent and descent, gives the system font the
                // same type size as the embedded one even where their vertical metrics differ.
                ref = {&found.in->info, found.glyph, stbtt_ScaleForMappingEmToPixels(&found.in->info, emPixels)};
            }
            known = fallen.emplace(c, ref).first;
        }
        return known->second;
    }
};

font::font(float pixelHeight) : fontState(new state), height(pixelHeight) {
    const std::string_view data = dejaVuSans();
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    // The font info points into the embedded bytes without copying them, so they must outlive this
    // object.
    stbtt_InitFont(&fontState->info, bytes, stbtt_GetFontOffsetForIndex(bytes, 0));
    fontState->scale = stbtt_ScaleForPixelHeight(&fontState->info, pixelHeight);
    // The divisor is one pixel per em in font units, so the quotient is the em's size in pixels:
    // 2048 units per em at a scale of 0.01 give 20.48.
    fontState->emPixels = fontState->scale / stbtt_ScaleForMappingEmToPixels(&fontState->info, 1);
    stbtt_GetFontVMetrics(&fontState->info, &fontState->ascent, &fontState->descent, &fontState->lineGap);
    // Room for a glyph twice the font's height each way plus a margin: height 16 gives 36. draw
    // computes the same edge to clip glyphs, so both formulas must change together.
    const int edge = int(std::ceil(pixelHeight * 2)) + 4;
    glyph.resize(std::size_t(edge) * std::size_t(edge));
}

font::~font() { delete fontState; }

// The moved-from object keeps a null state: it can be destroyed, but no longer measure or draw.
font::font(font&& other) noexcept
    : fontState(std::exchange(other.fontState, nullptr)), height(other.height), glyph(std::move(other.glyph)) {}

int font::ascent() const { return int(std::lround(float(fontState->ascent) * fontState->scale)); }

// The descent is negative below the baseline, so subtracting it adds to the height: 1900, -500 and
// a gap of 0 at scale 0.01 give 24.
int font::lineHeight() const {
    return int(std::lround(float(fontState->ascent - fontState->descent + fontState->lineGap) * fontState->scale));
}

namespace {

// The glyph's advance, kerned against the next one where both come from one font.
float advanceOf(const glyphRef& glyph, const glyphRef& next) {
    // Advance and kerning are both in the font's own units, so they are added before scaling.
    // Units of two different fonts could not be mixed this way.
    int advance = 0, bearing = 0;
    stbtt_GetGlyphHMetrics(glyph.info, glyph.glyph, &advance, &bearing);
    if (next.info == glyph.info) advance += stbtt_GetGlyphKernAdvance(glyph.info, glyph.glyph, next.glyph);
    return float(advance) * glyph.scale;
}

}  // namespace

// Adds up the advances, each kerned against its successor; the last one has none. Empty text
// measures 0.
float font::measure(std::span<const char32_t> codepoints) const {
    float width = 0;
    for (std::size_t k = 0; k < codepoints.size(); ++k) {
        const glyphRef next = k + 1 < codepoints.size() ? fontState->lookup(codepoints[k + 1]) : glyphRef{};
        width += advanceOf(fontState->lookup(codepoints[k]), next);
    }
    return width;
}

// Returns how many characters to keep, and sets `ellipsis` when some must go. With width 100 and
// an ellipsis of 12, the room is 88, so of characters 10 wide 8 are kept. They are measured one by
// one here, without kerning. If not even the ellipsis fits, the count is 0 and the flag is still
// set.
std::size_t font::fit(std::span<const char32_t> codepoints, float width, bool& ellipsis) const {
    ellipsis = false;
    if (measure(codepoints) <= width) return codepoints.size();
    ellipsis = true;
    const char32_t dots[1] = {ellipsisCharacter};
    const float room = width - measure(dots);
    std::size_t count = 0;
    float used = 0;
    while (count < codepoints.size()) {
        const float next = used + measure(codepoints.subspan(count, 1));
        if (next > room) break;
        used = next;
        ++count;
    }
    // No space right before the ellipsis.
    while (count > 0 && codepoints[count - 1] == U' ') --count;
    return count;
}

void font::draw(std::span<const char32_t> codepoints, bool ellipsis, float x, int baseline, coverageMap& map) {
    const int edge = int(std::ceil(height * 2)) + 4;
    const std::size_t count = codepoints.size() + (ellipsis ? 1 : 0);
    auto at = [&](std::size_t k) { return k < codepoints.size() ? codepoints[k] : ellipsisCharacter; };
    for (std::size_t k = 0; k < count; ++k) {
        const glyphRef g = fontState->lookup(at(k));
        const glyphRef next = k + 1 < count ? fontState->lookup(at(k + 1)) : glyphRef{};
        // The pen position stays fractional, so rounding errors do not build up along the line. At
        // x 10.25 the glyph is rasterised with a shift of 0.25 and placed from pixel column 10.
        const float shift = x - std::floor(x);
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        stbtt_GetGlyphBitmapBoxSubpixel(g.info, g.glyph, g.scale, g.scale, shift, 0, &x0, &y0, &x1, &y1);
        // A glyph larger than the buffer loses its right or bottom part instead of writing past
        // the end.
        const int w = std::min(x1 - x0, edge), h = std::min(y1 - y0, edge);
        if (w > 0 && h > 0) {
            // The stride is the clipped width, so rows lie packed in the buffer and are read back
            // below with the same `w`.
            stbtt_MakeGlyphBitmapSubpixel(g.info, glyph.data(), w, h, w, g.scale, g.scale, shift, 0, g.glyph);
            const int left = int(std::floor(x)) + x0, top = baseline + y0;
            for (int row = 0; row < h; ++row) {
                const int y = top + row;
                if (y < 0 || y >= map.height) continue;
                for (int column = 0; column < w; ++column) {
                    const int px = left + column;
                    if (px < 0 || px >= map.width) continue;
                    std::uint8_t& target = map.pixels[std::size_t(y) * std::size_t(map.width) + std::size_t(px)];
                    // The larger value wins, so where the boxes of neighbouring glyphs overlap,
                    // the empty part of one does not erase the other.
                    target = std::max(target, glyph[std::size_t(row) * std::size_t(w) + std::size_t(column)]);
                }
            }
        }
        x += advanceOf(g, next);
    }
}

// Splits the text into at most `lines` spans of indices, each end exclusive, without spaces at
// either side of a break. Text of spaces alone, or a limit of 0 or less, gives no spans.
std::vector<lineSpan> wrap(const font& f, std::span<const char32_t> codepoints, float width, int lines) {
    std::vector<lineSpan> result;
    std::size_t begin = 0;
    while (begin < codepoints.size() && codepoints[begin] == U' ') ++begin;
    while (begin < codepoints.size() && int(result.size()) < lines) {
        // The last line allowed takes all the remaining text and leaves the shortening to fit, so
        // only this line can end in an ellipsis.
        if (int(result.size()) == lines - 1) {
            lineSpan last{begin, 0, false};
            last.end = begin + f.fit(codepoints.subspan(begin), width, last.ellipsis);
            result.push_back(last);
            break;
        }
        // The longest run of whole words that fits; a single word too long for a line is cut.
        std::size_t end = begin, lastBreak = begin;
        // For "one two three" with room for "one two t", `end` stops at 9 but the last break is at
        // 7, so the line is "one two" and the next starts at "three".
        while (end < codepoints.size() && f.measure(codepoints.subspan(begin, end + 1 - begin)) <= width) {
            ++end;
            if (end == codepoints.size() || codepoints[end] == U' ') lastBreak = end;
        }
        if (end == codepoints.size()) lastBreak = end;
        // Taking at least one character, even where none fits the width, keeps `begin` advancing;
        // otherwise the loop would not end.
        if (lastBreak == begin) lastBreak = std::max(end, begin + 1);
        std::size_t trimmed = lastBreak;
        while (trimmed > begin && codepoints[trimmed - 1] == U' ') --trimmed;
        result.push_back({begin, trimmed, false});
        begin = lastBreak;
        while (begin < codepoints.size() && codepoints[begin] == U' ') ++begin;
    }
    return result;
}

}  // namespace launcher::text
