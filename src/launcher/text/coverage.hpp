#pragma once
// Which characters a font file maps, read from its character map alone (a few small reads, never the whole
// file): to choose among a system's font files without loading them.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace launcher::text {

struct codeRange {
    char32_t first = 0;
    char32_t last = 0;  // inclusive
};

// `read(offset, size)` gives the file's bytes there, or nothing.
using partReader = std::function<std::optional<std::string>(std::uint64_t offset, std::size_t size)>;

// The characters of the Unicode character map of a TrueType or OpenType file's first font (a collection's
// too), as sorted, disjoint ranges; none for a file that is no such font or whose map cannot be read.
std::vector<codeRange> fontCoverage(const partReader& read);
// The same for a file on disk.
std::vector<codeRange> fontFileCoverage(const std::string& path);

bool covers(const std::vector<codeRange>& ranges, char32_t codepoint);

}  // namespace launcher::text
