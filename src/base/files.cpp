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
    // Only a failure needs the second look.
    if (auto status = statPath(path); status && !status->exists) return std::optional<std::string>();
    return std::unexpected(content.error());
}

Result<std::optional<OpenedFile>> openFileIfExists(const std::string& path) {
    auto reader = FileReader::openIfExists(path);
    if (!reader) {
        if (auto status = statPath(path); status && !status->exists) return std::optional<OpenedFile>();
        return std::unexpected(reader.error());
    }
    if (!*reader) return std::optional<OpenedFile>();
    auto size = (*reader)->size();
    if (!size) return std::unexpected(size.error());
    return std::optional<OpenedFile>(OpenedFile{std::move(*reader), *size});
}

}  // namespace base
