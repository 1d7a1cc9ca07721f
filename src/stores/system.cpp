#include "stores/system.hpp"

#include <algorithm>

#include "base/path.hpp"

namespace stores {

base::Result<std::optional<base::OpenedFile>> System::open(const std::string& path) const {
    return base::openFileIfExists(path);
}

base::Result<std::optional<std::string>> System::readFile(const std::string& path, std::uint64_t maximum) const {
    auto opened = open(path);
    if (!opened) return std::unexpected(opened.error());
    if (!*opened) return std::optional<std::string>{};
    const auto tooLarge = [maximum] { return base::tooLarge("more than {}", base::limits::sizeText(maximum)); };
    if ((*opened)->size > maximum) return tooLarge();
    std::string content;
    // One byte more than its size, so the end is seen without growing the buffer.
    content.resize(static_cast<size_t>((*opened)->size) + 1);
    size_t filled = 0;
    // The file may have grown since its size was taken: read to its end, within the limit.
    for (;;) {
        if (filled == content.size()) {
            if (content.size() > maximum) return tooLarge();
            content.resize(static_cast<size_t>(std::min<std::uint64_t>(content.size() * 2 + 4096, maximum + 1)));
        }
        auto read = (*opened)->reader->read(content.data() + filled, content.size() - filled);
        if (!read) return std::unexpected(read.error());
        if (*read == 0) break;
        filled += *read;
    }
    content.resize(filled);
    if (auto closed = (*opened)->reader->close(); !closed) return std::unexpected(closed.error());
    return std::optional<std::string>(std::move(content));
}

base::Result<std::vector<base::DirectoryEntry>> System::list(const std::string& path) const {
    return base::readDirectory(path);
}

bool System::isDirectory(const std::string& path) const {
    auto status = base::statPath(path);
    // A failed status query counts as no directory.
    return status && status->exists && status->kind == base::EntryKind::Directory;
}

std::string drivePath(std::string_view recorded) {
    // Quotes around a path with blanks, as command lines write them.
    if (recorded.size() >= 2 && recorded.front() == '"' && recorded.back() == '"') {
        recorded = recorded.substr(1, recorded.size() - 2);
    }
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (recorded.size() < 2 || !letter(recorded[0]) || recorded[1] != ':') return "";
    if (recorded.size() > 2 && recorded[2] != '\\' && recorded[2] != '/') return "";  // "C:dir" is relative
    std::string rest(recorded.substr(2));
    std::replace(rest.begin(), rest.end(), '\\', '/');
    // Clearing bit 0x20 makes an ASCII letter upper case: 'd' (0x64) gives 'D' (0x44). The check
    // above ensures that it is a letter.
    std::string drive(1, static_cast<char>(recorded[0] & ~0x20));
    drive += ':';
    const std::string cleaned = base::cleanPath("/" + rest);
    // ".." cannot climb above the drive's root.
    return cleaned == "/" ? drive : drive + cleaned;
}

std::string folded(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        // Only A to Z change, so the bytes of non-ASCII UTF-8 characters stay as they are.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

}  // namespace stores
