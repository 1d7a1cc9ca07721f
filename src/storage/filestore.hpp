#pragma once
// A directory of blobs, one file per identifier.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/files.hpp"

namespace storage {

class FileStore {
public:
    explicit FileStore(std::string directory) : directory(std::move(directory)) {}

    // Stored identifiers in byte order; subdirectories and dot-names are left out.
    base::Result<std::vector<std::string>> IDs() const;
    // True when a file of that name exists; false when it cannot be examined. A directory in a file's place
    // is none: the reads below remove it, so the entry is made again.
    bool Contains(std::string_view id) const;
    base::Status Store(std::string_view content, std::string_view id) const;
    base::Result<std::string> Fetch(std::string_view id) const;
    // Fetch, or nothing when no entry of that name exists (as Contains would say) or the name is not plain.
    base::Result<std::optional<std::string>> FetchIfPresent(std::string_view id) const;
    // The entry opened for reading with its size, or nothing as for FetchIfPresent; fails as Fetch would.
    base::Result<std::optional<base::OpenedFile>> OpenIfPresent(std::string_view id) const;
    base::Status Remove(std::string_view id) const;

    std::string filePath(std::string_view id) const;

private:
    std::string directory;
};

// Creates the directory (0700) with its parents if missing. Something else in its place (a file, a link that
// leads nowhere) is moved aside, renamed with the time ("images.moved-20270104-091600"), and the directory made
// again; `healed`, when given, then gets a line that says so.
base::Result<std::shared_ptr<FileStore>> NewStore(const std::string& directory, std::string* healed = nullptr);

// A plain file name: not empty, not "." or "..", free of "/", "\\", ":" and NUL.
bool isPlainFileName(std::string_view id);

}  // namespace storage
