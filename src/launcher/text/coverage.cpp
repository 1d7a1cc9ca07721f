/*
 * Finds the characters a font maps by following offsets from the file's header to its table
 * directory, then to the character map and the best subtable in it. All bytes come through the
 * caller's reader, and a failed or short read of a needed part gives an empty result. The
 * subtable's ranges are first collected as they stand, then sorted and merged, because the lookup
 * in covers is a binary search that needs them in order and disjoint.
 */
#include "launcher/text/coverage.hpp"

#include <algorithm>
#include <string_view>

#include "base/files.hpp"

namespace launcher::text {
namespace {

// Character maps larger than this are not read (the largest fonts' are a few hundred KiB).
constexpr std::size_t maximumMapSize = 8u << 20;

// Font files store numbers with the high byte first: bytes 01 02 give 258. A read past the end
// gives 0, so a truncated table yields harmless values. The cast to an unsigned byte keeps values
// from 0x80 up from being sign-extended.
std::uint32_t u16(std::string_view bytes, std::size_t at) {
    if (at + 2 > bytes.size()) return 0;
    return std::uint32_t(std::uint8_t(bytes[at])) << 8 | std::uint8_t(bytes[at + 1]);
}

std::uint32_t u32(std::string_view bytes, std::size_t at) {
    if (at + 4 > bytes.size()) return 0;
    return u16(bytes, at) << 16 | u16(bytes, at + 2);
}

// Format 12: groups of consecutive characters.
void readSegmentedCoverage(std::string_view table, std::vector<codeRange>& ranges) {
    // The group count is at byte 12 and the 12-byte groups start at byte 16. The count comes from
    // the file, so the loop also stops at the last group that lies wholly inside the table.
    const std::uint32_t groups = u32(table, 12);
    for (std::uint64_t k = 0; k < groups && 16 + 12 * (k + 1) <= table.size(); ++k) {
        const std::size_t at = std::size_t(16 + 12 * k);
        const std::uint32_t first = u32(table, at), last = u32(table, at + 4);
        if (first <= last && last <= 0x10FFFF) ranges.push_back({char32_t(first), char32_t(last)});
    }
}

// Format 4: segments of the Basic Multilingual Plane; the last one (ending at U+FFFF) closes the list.
void readSegmentCoverage(std::string_view table, std::vector<codeRange>& ranges) {
    // The field holds twice the number of segments.
    const std::size_t segments = u16(table, 6) / 2;
    // Two padding bytes separate the end codes from the start codes: with 3 segments the ends take
    // bytes 14 to 19 and the starts begin at 22.
    const std::size_t ends = 14, starts = ends + 2 * segments + 2;
    if (starts + 2 * segments > table.size()) return;
    for (std::size_t k = 0; k < segments; ++k) {
        const std::uint32_t last = u16(table, ends + 2 * k), first = u16(table, starts + 2 * k);
        if (first <= last && !(first == 0xFFFF && last == 0xFFFF)) ranges.push_back({char32_t(first), char32_t(last)});
    }
}

}  // namespace

std::vector<codeRange> fontCoverage(const partReader& read) {
    std::vector<codeRange> ranges;
    auto header = read(0, 12);
    if (!header || header->size() < 12) return ranges;
    std::uint64_t font = 0;
    // A collection lists its fonts' offsets from byte 12, and the first is used. The offsets in a
    // font's table directory count from the start of the file, so `font` is not added to the map's
    // offset later.
    if (header->starts_with("ttcf")) {
        auto first = read(12, 4);
        if (!first || first->size() < 4) return ranges;
        font = u32(*first, 0);
        header = read(font, 12);
        if (!header || header->size() < 12) return ranges;
    }
    const std::uint32_t version = u32(*header, 0);
    if (version != 0x00010000 && version != 0x4F54544F /* OTTO */ && version != 0x74727565 /* true */) return ranges;
    const std::size_t tables = u16(*header, 4);
    // Each directory record has 16 bytes: tag, checksum, offset and length.
    auto directory = read(font + 12, 16 * tables);
    if (!directory || directory->size() < 16 * tables) return ranges;
    std::uint64_t mapOffset = 0;
    std::size_t mapSize = 0;
    for (std::size_t k = 0; k < tables; ++k) {
        if (directory->compare(16 * k, 4, "cmap") == 0) {
            mapOffset = u32(*directory, 16 * k + 8);
            mapSize = u32(*directory, 16 * k + 12);
        }
    }
    if (mapSize < 4 || mapSize > maximumMapSize) return ranges;
    auto map = read(mapOffset, mapSize);
    if (!map || map->size() < mapSize) return ranges;
    const std::string_view cmap = *map;
    // The full Unicode map where there is one, else the one of the Basic Multilingual Plane.
    std::size_t best = 0;
    int bestRank = 0;
    for (std::size_t k = 0, count = u16(cmap, 2); k < count; ++k) {
        const std::size_t record = 4 + 8 * k;
        const std::uint32_t platform = u16(cmap, record), encoding = u16(cmap, record + 2);
        const std::uint32_t offset = u32(cmap, record + 4);
        if (offset + 8 > cmap.size()) continue;
        const std::uint32_t format = u16(cmap, offset);
        // Platform 0 is Unicode; platform 3 is Windows, where encoding 1 covers the Basic
        // Multilingual Plane and 10 all of Unicode. Other maps, such as Windows symbol maps, get
        // rank 0 and are passed over.
        const bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
        const int rank = !unicode ? 0 : format == 12 ? 2 : format == 4 ? 1 : 0;
        // Among maps of equal rank the first one listed stays.
        if (rank > bestRank) {
            best = offset;
            bestRank = rank;
        }
    }
    if (bestRank == 0) return ranges;
    const std::string_view table = cmap.substr(best);
    if (bestRank == 2) {
        readSegmentedCoverage(table, ranges);
    } else {
        // The subtable is cut to its own stated length, or to the bytes there are if that is less.
        readSegmentCoverage(table.substr(0, std::min<std::size_t>(table.size(), u16(table, 2))), ranges);
    }
    std::sort(ranges.begin(), ranges.end(), [](codeRange a, codeRange b) { return a.first < b.first; });
    std::vector<codeRange> merged;
    for (codeRange range : ranges) {
        // Adjacent ranges join as well as overlapping ones: 0x41-0x5A and 0x5B-0x60 become
        // 0x41-0x60. Taking the larger end keeps a range nested in the previous one from
        // shortening it.
        if (!merged.empty() && range.first <= merged.back().last + 1) {
            merged.back().last = std::max(merged.back().last, range.last);
        } else {
            merged.push_back(range);
        }
    }
    return merged;
}

std::vector<codeRange> fontFileCoverage(const std::string& path) {
    auto opened = base::FileReader::openIfExists(path);
    if (!opened || !*opened) return {};
    base::FileReader& file = **opened;
    // One readAt may give fewer bytes than asked, so it repeats until the part is full, the file
    // ends or a read fails. The string is then cut to what arrived, which fontCoverage detects by
    // its size.
    auto coverage = fontCoverage([&](std::uint64_t offset, std::size_t size) -> std::optional<std::string> {
        std::string bytes(size, '\0');
        std::size_t filled = 0;
        while (filled < size) {
            auto n = file.readAt(offset + filled, bytes.data() + filled, size - filled);
            if (!n || *n == 0) break;
            filled += *n;
        }
        bytes.resize(filled);
        return bytes;
    });
    (void)file.close();
    return coverage;
}

// Only the last range starting at or before the character can hold it. With 0x20-0x7E and
// 0xA0-0xFF, 0x90 leads to the first range, which ends too early, so the result is false.
bool covers(const std::vector<codeRange>& ranges, char32_t codepoint) {
    auto after = std::upper_bound(ranges.begin(), ranges.end(), codepoint,
                                  [](char32_t c, codeRange range) { return c < range.first; });
    return after != ranges.begin() && codepoint <= std::prev(after)->last;
}

}  // namespace launcher::text
