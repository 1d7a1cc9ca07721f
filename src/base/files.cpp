// The parts of the file system that are the same on every platform.
#include "base/files.hpp"

namespace base {

Status writeFile(const std::string& path, std::string_view content) {
    auto file = FileReplacement::create(path);
    if (!file) return std::unexpected(file.error());
    if (auto written = (*file)->write(content); !written) return written;
    return (*file)->commit();
}

}  // namespace base
