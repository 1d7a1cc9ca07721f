#pragma once
// The settings file: one directory specification per line.

#include <string>
#include <vector>

#include "base/error.hpp"

namespace marrowlume {

class settings {
public:
    explicit settings(std::string filePath) : filePath(std::move(filePath)) {}

    // The file's specifications, or the defaults when there is no file.
    base::Result<std::vector<std::string>> getDirectories() const;
    base::Status setDirectories(const std::vector<std::string>& directories) const;
    base::Status save(const std::vector<std::string>& directories) const;

private:
    std::string filePath;
};

settings newSettings(std::string filePath);

std::vector<std::string> getDefaultDirectories();

// The list as the file gives it back once saved (an empty list reads as one empty specification).
std::vector<std::string> storedDirectories(const std::vector<std::string>& directories);

}  // namespace marrowlume
