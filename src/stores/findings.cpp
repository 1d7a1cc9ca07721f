// The findings shared between searches: a search through a system that notes every file and folder it looks at,
// and the check that none of them has changed since.

#include <unordered_map>

#include "stores/finder.hpp"

namespace stores {
namespace {

// The system a search reads, noting the status of every file it reads, folder it lists and path it inspects.
class recordingSystem final : public System {
public:
    explicit recordingSystem(const System& inner) : inner_(inner) {}

    std::vector<std::string> subkeys(Hive hive, View view, std::string_view key) const override {
        return inner_.subkeys(hive, view, key);
    }
    std::optional<RegistryValue> value(Hive hive, View view, std::string_view key,
                                       std::string_view name) const override {
        return inner_.value(hive, view, key, name);
    }
    std::string folder(Folder folder) const override { return inner_.folder(folder); }
    std::vector<std::string> fixedDrives() const override { return inner_.fixedDrives(); }
    std::string path(std::string_view recorded) const override { return inner_.path(recorded); }
    std::string unsupported() const override { return inner_.unsupported(); }

    base::Result<std::optional<std::string>> readFile(const std::string& path, std::uint64_t maximum) const override {
        see(path);
        return inner_.readFile(path, maximum);
    }
    base::Result<std::optional<base::OpenedFile>> open(const std::string& path) const override {
        see(path);
        return inner_.open(path);
    }
    base::Result<std::vector<base::DirectoryEntry>> list(const std::string& path) const override {
        see(path);
        return inner_.list(path);
    }
    bool isDirectory(const std::string& path) const override {
        const base::PathStatus& status = see(path);
        return status.exists && status.kind == base::EntryKind::Directory;
    }

    // In the order first seen.
    std::vector<std::pair<std::string, base::PathStatus>> seen() const {
        std::vector<std::pair<std::string, base::PathStatus>> all(order_.size());
        for (const auto& [path, entry] : seen_) all[entry.first] = {path, entry.second};
        return all;
    }

private:
    // A path that cannot be inspected counts as missing, as isDirectory takes it.
    const base::PathStatus& see(const std::string& path) const {
        auto found = seen_.find(path);
        if (found != seen_.end()) return found->second.second;
        auto status = base::statPath(path);
        order_.push_back(path);
        return seen_.emplace(path, std::pair{order_.size() - 1, status ? *status : base::PathStatus{}})
            .first->second.second;
    }

    const System& inner_;
    mutable std::unordered_map<std::string, std::pair<size_t, base::PathStatus>> seen_;
    mutable std::vector<std::string> order_;
};

bool unchanged(const std::string& path, const base::PathStatus& then) {
    auto now = base::statPath(path);
    return (now ? *now : base::PathStatus{}) == then;
}

}  // namespace

FindingsCache::FindingsCache(std::shared_ptr<const System> system, std::chrono::steady_clock::duration maximumAge)
    : system_(std::move(system)), maximumAge_(maximumAge) {}

std::shared_ptr<const Findings> FindingsCache::get() {
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    if (findings_ && now - searched_ < maximumAge_) {
        bool current = true;
        for (const seenPath& seen : seen_) {
            if (!(current = unchanged(seen.path, seen.status))) break;
        }
        if (current) return findings_;
    }
    const recordingSystem recording(*system_);
    findings_ = std::make_shared<const Findings>(Find(recording));
    seen_.clear();
    for (auto& [path, status] : recording.seen()) seen_.push_back({std::move(path), status});
    searched_ = now;
    return findings_;
}

}  // namespace stores
