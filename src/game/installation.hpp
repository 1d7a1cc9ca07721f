#pragma once
// Installations: game directories found from the user's directory specifications, with all their files.

#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace game {

// Relative paths packed into one buffer: a file list costs little more than its bytes.
class FileList {
public:
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = std::string_view;
        const_iterator() = default;
        const_iterator(const FileList* list, size_t index) : list_(list), index_(index) {}
        std::string_view operator*() const { return (*list_)[index_]; }
        const_iterator& operator++() { ++index_; return *this; }
        const_iterator operator++(int) { auto copy = *this; ++index_; return copy; }
        difference_type operator-(const const_iterator& other) const {
            return static_cast<difference_type>(index_) - static_cast<difference_type>(other.index_);
        }
        bool operator==(const const_iterator& other) const { return index_ == other.index_; }

    private:
        const FileList* list_ = nullptr;
        size_t index_ = 0;
    };

    size_t size() const { return ends_.size(); }
    bool empty() const { return ends_.empty(); }
    std::string_view operator[](size_t index) const {
        const size_t begin = index == 0 ? 0 : ends_[index - 1];
        return std::string_view(bytes_).substr(begin, ends_[index] - begin);
    }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, ends_.size()}; }
    void push_back(std::string_view file) {
        bytes_.append(file);
        ends_.push_back(bytes_.size());
    }
    void shrink_to_fit() {
        bytes_.shrink_to_fit();
        ends_.shrink_to_fit();
    }
    // Bytes held, for measurements.
    size_t memoryUsed() const { return bytes_.capacity() + ends_.capacity() * sizeof(size_t); }

private:
    std::string bytes_;
    std::vector<size_t> ends_;
};

struct Installation {
    std::string Directory;   // the installation's key everywhere
    std::int64_t Size = 0;   // bytes of all non-directory entries below it
    FileList Files;          // relative paths with "/", in walk order
    FileList Links;          // those of Files that are symbolic links (or other reparse points), in walk order

    std::string_view Name() const;
    // Whether a file has that relative path, as the file system compares names (base::sameFileName).
    bool ContainsFile(std::string_view relativePath) const;
    bool IsLink(std::string_view relativePath) const;
};

// Installations never change once scanned; holders keep them alive.
using InstallationPtr = std::shared_ptr<const Installation>;

struct collectionDirectory {
    std::string path;
    bool isParent = false;
};

collectionDirectory parseDirectorySpecification(std::string_view specification);

// What a scan does with a folder it cannot read.
enum class ScanMode {
    LeaveOut,            // every such folder is left out, with a note: the scan never fails
    RefuseNamedFolders,  // a folder that a specification names fails the scan; a child of a parent is left out
};

class InstallationCollection {
public:
    // Replaces the directory list and scans again; on failure the previous list and installations stay.
    base::Status SetDirectories(const std::vector<std::string>& directorySpecifications,
                                ScanMode mode = ScanMode::LeaveOut);
    const std::vector<InstallationPtr>& All() const { return installations; }
    // What the last scan left out and why, one line each.
    const std::vector<std::string>& Notes() const { return notes; }
    base::Result<InstallationPtr> Installation(std::string_view path) const;
    bool IncludesFile(std::string_view installationPath, std::string_view fileRelativePath) const;

private:
    std::vector<collectionDirectory> directories;
    std::vector<InstallationPtr> installations;
    std::vector<std::string> notes;
};

base::Result<std::shared_ptr<InstallationCollection>> NewCollection(
    const std::vector<std::string>& directorySpecifications);

}  // namespace game
