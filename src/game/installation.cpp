/*
 * Turns the user's directory specifications into installations with their file lists. A
 * specification is parsed into a path and a parent flag; parents are expanded into their child
 * directories, and each remaining directory is walked to collect its files, links and total size.
 * ScanMode decides whether an unreadable folder ends the scan or becomes a note. SetDirectories
 * gathers the new state in local variables and replaces the members once the whole scan has
 * succeeded.
 */
#include "game/installation.hpp"

#include <algorithm>

#include "base/files.hpp"
#include "base/path.hpp"

namespace game {
namespace {

// Direct children alone, without descending. Entries of another kind are passed over, symbolic
// links among them.
base::Result<std::vector<std::string>> subdirectories(const std::string& parent) {
    auto entries = base::readDirectory(parent);
    if (!entries) return base::fail("subdirectories couldn't find files in {} ({})", parent, entries.error());
    std::vector<std::string> directories;
    for (const base::DirectoryEntry& entry : *entries) {
        if (entry.kind == base::EntryKind::Directory) directories.push_back(base::joinPath(parent, entry.name));
    }
    return directories;
}

// A path whose status cannot be read counts as not existing.
bool isExistingDirectory(const std::string& path) {
    auto status = base::statPath(path);
    return status && status->exists && status->kind == base::EntryKind::Directory;
}

// A folder to scan as an installation; `specified` when the user named it, not a child of a parent they named.
struct gameDirectory {
    std::string path;
    bool specified = false;
};

std::string leftOut(const std::string& directory, const base::Error& error) {
    return fmt::format("{} is left out: it could not be read ({})", directory, error);
}

// A folder that cannot be read is left out of the scan, with a note that says which and why; in the strict mode
// a folder that the user named fails the scan instead.
base::Result<std::vector<gameDirectory>> findGameDirectories(const std::vector<collectionDirectory>& directories,
                                                             ScanMode mode, std::vector<std::string>& notes) {
    std::vector<gameDirectory> found;
    for (const collectionDirectory& directory : directories) {
        // A missing folder is passed over in both modes and leaves no note, unlike one that exists
        // but cannot be read.
        if (!isExistingDirectory(directory.path)) continue;
        if (directory.isParent) {
            auto children = subdirectories(directory.path);
            if (!children) {
                if (mode == ScanMode::RefuseNamedFolders) {
                    return base::fail("Directories couldn't get subdirectories ({})", children.error());
                }
                notes.push_back(leftOut(directory.path, children.error()));
                continue;
            }
            for (std::string& child : *children) found.push_back({std::move(child), false});
        } else {
            found.push_back({directory.path, true});
        }
    }
    return found;
}

std::vector<gameDirectory> removeCollectionDirectories(std::vector<gameDirectory> paths,
                                                       const std::vector<collectionDirectory>& directories) {
    std::erase_if(paths, [&](const gameDirectory& path) {
        return std::any_of(directories.begin(), directories.end(), [&](const collectionDirectory& directory) {
            return directory.isParent && directory.path == path.path;
        });
    });
    return paths;
}

// Walks the whole tree below the directory. The directory must already use "/", since the walked
// paths are rewritten to that form before they are compared with it.
base::Result<InstallationPtr> getInstallation(const std::string& directory) {
    auto installation = std::make_shared<Installation>();
    installation->Directory = directory;
    const std::string prefix = directory + "/";
    std::string rewritten;
    auto walked = base::walk(directory, [&](std::string_view path, base::EntryKind kind,
                                            std::int64_t size) -> base::Status {
        if (kind == base::EntryKind::Directory) return base::ok();
        rewritten.assign(path);
        std::replace(rewritten.begin(), rewritten.end(), '\\', '/');
        if (!rewritten.starts_with(prefix)) {
            return base::fail("getInstallation found non-child {} in {}", rewritten, directory);
        }
        installation->Size += size;
        const std::string_view relative = std::string_view(rewritten).substr(prefix.size());
        // The view points into a buffer that the next entry overwrites; push_back copies the
        // bytes, so the lists don't depend on it.
        installation->Files.push_back(relative);
        if (kind == base::EntryKind::Symlink) installation->Links.push_back(relative);
        return base::ok();
    });
    if (!walked) return base::fail("getInstallation couldn't walk {} ({})", directory, walked.error());
    // The lists don't grow after the walk, and an installation can live long, so spare capacity is
    // given back.
    installation->Files.shrink_to_fit();
    installation->Links.shrink_to_fit();
    return installation;
}

base::Result<std::vector<InstallationPtr>> findInstallations(const std::vector<collectionDirectory>& directories,
                                                             ScanMode mode, std::vector<std::string>& notes) {
    auto found = findGameDirectories(directories, mode, notes);
    if (!found) return base::fail("findInstallations couldn't get directories ({})", found.error());
    std::vector<InstallationPtr> installations;
    for (const gameDirectory& directory : removeCollectionDirectories(std::move(*found), directories)) {
        auto installation = getInstallation(directory.path);
        if (!installation) {
            // Strict mode fails just for folders the user named; an unreadable child of a parent
            // becomes a note in either mode.
            if (mode == ScanMode::RefuseNamedFolders && directory.specified) {
                return base::fail("findInstallations couldn't get installation ({})", installation.error());
            }
            notes.push_back(leftOut(directory.path, installation.error()));
            continue;
        }
        installations.push_back(std::move(*installation));
    }
    return installations;
}

}  // namespace

std::string_view Installation::Name() const { return base::lastElement(Directory); }

bool Installation::ContainsFile(std::string_view relativePath) const {
    return std::any_of(Files.begin(), Files.end(),
                       [&](std::string_view file) { return base::sameFileName(file, relativePath); });
}

// Compares byte for byte, unlike ContainsFile: the path must be spelled as it stands in Files.
bool Installation::IsLink(std::string_view relativePath) const {
    return std::find(Links.begin(), Links.end(), relativePath) != Links.end();
}

collectionDirectory parseDirectorySpecification(std::string_view typed) {
    // "D:\Games\*" means on Windows what "D:/Games/*" means.
    const std::string slashed = base::slashSeparated(typed);
    std::string_view specification = slashed;
    collectionDirectory directory;
    if (specification.ends_with('*')) {
        specification.remove_suffix(1);
        directory.isParent = true;
    }
    if (specification.ends_with('/')) specification.remove_suffix(1);
    directory.path = std::string(specification);
    return directory;
}

base::Status InstallationCollection::SetDirectories(const std::vector<std::string>& directorySpecifications,
                                                    ScanMode mode) {
    std::vector<collectionDirectory> specified;
    for (const std::string& specification : directorySpecifications) {
        specified.push_back(parseDirectorySpecification(specification));
    }
    std::vector<std::string> found;
    auto scanned = findInstallations(specified, mode, found);
    if (!scanned) return base::fail("NewCollection couldn't find games ({})", scanned.error());
    // Nothing below can fail, so directories, installations and notes change together and describe
    // the same scan.
    directories = std::move(specified);
    installations = std::move(*scanned);
    notes = std::move(found);
    return base::ok();
}

// The path must equal the stored Directory byte for byte, with "/" and no slash at the end; the
// first match wins.
base::Result<InstallationPtr> InstallationCollection::Installation(std::string_view path) const {
    for (const InstallationPtr& installation : installations) {
        if (installation->Directory == path) return installation;
    }
    return base::fail("Installation couldn't find an installation for the path {}", path);
}

// An unknown installation path gives false, not an error.
bool InstallationCollection::IncludesFile(std::string_view installationPath, std::string_view fileRelativePath) const {
    auto installation = Installation(installationPath);
    return installation && (*installation)->ContainsFile(fileRelativePath);
}

// Scans in the default LeaveOut mode, so unreadable folders end up in Notes().
base::Result<std::shared_ptr<InstallationCollection>> NewCollection(
    const std::vector<std::string>& directorySpecifications) {
    auto collection = std::make_shared<InstallationCollection>();
    if (auto set = collection->SetDirectories(directorySpecifications); !set) {
        return base::fail("NewCollection couldn't set directories ({})", set.error());
    }
    return collection;
}

}  // namespace game
