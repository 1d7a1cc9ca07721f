/*
 * Keeps the list of directory specifications in a text file, with joinLines as the writing side of
 * the format and splitLines as the reading side. setDirectories passes through save, which writes
 * the whole list at once; getDirectories examines and reads the file at each call. The object
 * holds nothing but the path, so there is no list in memory to keep in step with the file.
 */
#include "settings.hpp"

#include "base/files.hpp"

namespace marrowlume {
namespace {

// The feed goes between entries and not after the last: "a" and "b" become "a\nb". A closing feed
// would come back from splitLines as an extra empty entry.
std::string joinLines(const std::vector<std::string>& directories) {
    std::string content;
    for (size_t i = 0; i < directories.size(); ++i) {
        if (i > 0) content.push_back('\n');
        content += directories[i];
    }
    return content;
}

// n line feeds give n + 1 pieces.
std::vector<std::string> splitLines(const std::string& content) {
    std::vector<std::string> directories;
    size_t start = 0;
    for (;;) {
        const size_t newline = content.find('\n', start);
        if (newline == std::string::npos) {
            // The rest after the last feed is a piece even when empty, so "a\n" gives "a" and "".
            // start is at most the content's size here, which substr accepts.
            directories.push_back(content.substr(start));
            break;
        }
        directories.push_back(content.substr(start, newline - start));
        start = newline + 1;
    }
    return directories;
}

}  // namespace

std::vector<std::string> storedDirectories(const std::vector<std::string>& directories) {
    // Runs the file format in memory without touching the disk. An entry that itself holds a line
    // feed comes back as two.
    return splitLines(joinLines(directories));
}

settings newSettings(std::string filePath) { return settings(std::move(filePath)); }

std::vector<std::string> getDefaultDirectories() {
    return {
        "C:/Program Files (x86)/Steam/steamapps/common/*",
        "C:/Program Files (x86)/3DRealms*",
        "C:/Program Files (x86)/Blizzard Classics/*",
        "C:/GOG Games/*",
        "C:/Standalone/*",
        "C:/Program Files (x86)/Starcraft II",
    };
}

base::Result<std::vector<std::string>> settings::getDirectories() const {
    auto status = base::statPath(filePath);
    if (!status) return base::fail("getDirectories couldn't inspect settings file ({})", status.error());
    // Only a missing file gives the defaults. A failed examination is an error, so the defaults do
    // not stand in for a list that exists.
    if (!status->exists) return getDefaultDirectories();
    auto content = base::readFile(filePath);
    if (!content) return base::fail("geDirectories couldn't read settings file ({})", content.error());
    return splitLines(*content);
}

base::Status settings::setDirectories(const std::vector<std::string>& directories) const {
    if (auto saved = save(directories); !saved) return base::fail("deleteDirectory couldn't save settings ({})", saved.error());
    return base::ok();
}

base::Status settings::save(const std::vector<std::string>& directories) const {
    if (auto written = base::writeFile(filePath, joinLines(directories)); !written) {
        return base::fail("setDirectories couldn't write file ({})", written.error());
    }
    return base::ok();
}

}  // namespace marrowlume
