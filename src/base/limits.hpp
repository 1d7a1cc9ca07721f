#pragma once
// The bounds the program keeps on everything that comes from outside (store records, pictures, hosts, typed
// names): each named once, here, and listed in the README. An input past one is refused with a message that
// names the limit, never read further.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace base::limits {

// ---- Store records (the library finder)

// A record file is read whole up to this size.
inline constexpr std::uint64_t recordBytes = std::uint64_t{16} << 20;
// What a compressed record (itch's receipt.json.gz) may inflate to.
inline constexpr std::uint64_t inflatedBytes = std::uint64_t{16} << 20;
// How deeply a record's values may nest (JSON arrays and objects, key-value blocks, XML elements).
inline constexpr int recordDepth = 64;
// What a record's parsed form may cost: this many times its bytes, and this much more for small records.
inline constexpr std::uint64_t recordCostPerByte = 8;
inline constexpr std::uint64_t recordCostAllowance = std::uint64_t{1} << 20;
// The notes about records shown at once; the rest are counted.
inline constexpr std::size_t finderNotes = 20;
// The findings are read again after this long even when no record file or folder has changed (registry values
// give no sign of a change).
inline constexpr std::chrono::seconds findingsAge{30};
// Steam's appinfo.vdf (tens of megabytes, read in parts): an app's entry, the entries kept of the apps asked for,
// its table of key names (bytes and keys), and how deeply an entry's values nest.
inline constexpr std::uint32_t appInfoEntryBytes = std::uint32_t{16} << 20;
inline constexpr std::uint64_t appInfoKeptBytes = std::uint64_t{64} << 20;
inline constexpr std::uint64_t appInfoStringBytes = std::uint64_t{16} << 20;
inline constexpr std::uint32_t appInfoStrings = std::uint32_t{1} << 20;
inline constexpr int appInfoDepth = 32;

// ---- Pictures

// A picture with more pixels is refused before it is decoded, and so is one whose decoded samples would take
// more bytes (a 16-bit one above 32 megapixels).
inline constexpr std::int64_t picturePixels = 64'000'000;
inline constexpr std::int64_t pictureBytes = 256'000'000;
// How many pictures larger than an icon are decoded at the same time, by the icon feeder and the panel together.
inline constexpr std::ptrdiff_t picturesDecodedAtOnce = 2;
// A picture at most this large (in pixels) is decoded without waiting for a turn: an icon, a thumbnail.
inline constexpr std::int64_t smallPicturePixels = 1'000'000;
// The working memory the JPEG decoder may take beyond the pixels (a progressive picture's coefficients).
inline constexpr std::uint64_t jpegWorkingBytes = 200'000'000;
// A copy of a picture that a store keeps on this PC is read up to this size; its reference (relative to the
// store's picture folder) is at most this many characters and elements.
inline constexpr std::uint64_t storePictureBytes = std::uint64_t{64} << 20;
inline constexpr std::size_t storePictureReferenceCharacters = 1024;
inline constexpr std::size_t storePictureReferenceElements = 32;

// ---- Downloads

inline constexpr std::chrono::milliseconds connectTime{5'000};
// A whole download, redirects included, takes at most this long.
inline constexpr std::chrono::seconds downloadTime{60};
// A download slower than this many bytes a second over downloadSlowTime fails (waiting for the answer included).
inline constexpr long downloadRate = 1024;
inline constexpr std::chrono::seconds downloadSlowTime{10};
inline constexpr std::size_t downloadBytes = std::size_t{64} << 20;
inline constexpr int downloadRedirects = 10;

// ---- Names and files of definitions

// A game's name, in characters.
inline constexpr std::size_t nameCharacters = 256;
// A file of a definition (the executable, the identifier file), relative to its installation, in characters.
inline constexpr std::size_t fileCharacters = 1024;

// A size as the messages give it: "16 MiB", "64 KiB", "37 MiB" (rounded down past a mebibyte), else "1000
// bytes".
inline std::string sizeText(std::uint64_t bytes) {
    if (bytes >= (std::uint64_t{1} << 20)) return std::to_string(bytes >> 20) + " MiB";
    if (bytes != 0 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

}  // namespace base::limits
