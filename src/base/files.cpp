// The parts of the file system that are the same on every platform.
#include "base/files.hpp"

namespace base {

Status writeFile(const std::string& path, std::string_view content) {
    auto file = FileReplacement::create(path);
    if (!file) return std::unexpected(file.error());
    if (auto written = (*file)->write(content); !written) return written;
    return (*file)->commit();
}

Result<std::optional<std::string>> readFileIfExists(const std::string& path) {
    auto content = readFile(path);
    if (content) return std::optional<std::string>(std::move(*content));
    // Only a failure needs the second look. A file there now was missing at the open and has been saved since
    // (by another thread, say): it is read once more.
    auto status = statPath(path);
    if (status && !status->exists) return std::optional<std::string>();
    if (status && status->kind == EntryKind::Regular) {
        if (auto again = readFile(path)) return std::optional<std::string>(std::move(*again));
    }
    return std::unexpected(content.error());
}

Result<std::optional<OpenedFile>> openFileIfExists(const std::string& path) {
    auto reader = FileReader::openIfExists(path);
    if (!reader) {
        if (auto status = statPath(path); status && !status->exists) return std::optional<OpenedFile>();
        return std::unexpected(reader.error());
    }
    if (!*reader) return std::optional<OpenedFile>();
    auto version = (*reader)->version();
    if (!version) return std::unexpected(version.error());
    const std::uint64_t size = version->size;
    return std::optional<OpenedFile>(OpenedFile{std::move(*reader), size, *version});
}

Status removeTree(const std::string& path) {
    auto entries = readDirectory(path);
    if (entries) {
        for (const DirectoryEntry& entry : *entries) {
            const std::string child = path + "/" + entry.name;
            if (auto removed = entry.kind == EntryKind::Directory ? removeTree(child) : removeFile(child); !removed) {
                return removed;
            }
        }
    }
    return removeFile(path);
}

namespace {

// The writing process of a temporary named ".<name>.tmp-<process>-<counter>", when `entry` is one.
std::optional<std::uint64_t> temporaryWriter(std::string_view entry, std::string_view name) {
    if (!entry.starts_with('.')) return std::nullopt;
    const std::size_t marker = entry.rfind(".tmp-");
    if (marker == std::string_view::npos || marker < 2) return std::nullopt;
    if (!name.empty() && entry.substr(1, marker - 1) != name) return std::nullopt;
    const std::string_view numbers = entry.substr(marker + 5);
    const std::size_t dash = numbers.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == numbers.size() || dash > 19) return std::nullopt;
    std::uint64_t process = 0;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (i == dash) continue;
        if (numbers[i] < '0' || numbers[i] > '9') return std::nullopt;
        if (i < dash) process = process * 10 + std::uint64_t(numbers[i] - '0');
    }
    return process;
}

}  // namespace

Result<int> removeLeftTemporaries(const std::string& directory, std::string_view name) {
    auto entries = readDirectory(directory);
    if (!entries) return std::unexpected(entries.error());
    int removed = 0;
    for (const DirectoryEntry& entry : *entries) {
        if (entry.kind != EntryKind::Regular) continue;
        const auto writer = temporaryWriter(entry.name, name);
        if (!writer || processRunning(*writer)) continue;
        if (removeFile(directory + "/" + entry.name)) ++removed;
    }
    return removed;
}

}  // namespace base
