#pragma once
// A PC for tests: a folder tree and an in-memory registry. Drive "X:" is the folder root/X, and the known folders
// are Windows' defaults for a user named Player on drive C:.

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "stores/system.hpp"

namespace stores {

class FixtureSystem final : public System {
public:
    explicit FixtureSystem(std::string root) : root_(std::move(root)) {}

    // Sets a value, making its key and the key's parents.
    void set(Hive hive, View view, std::string_view key, std::string_view name, RegistryValue value);

    std::vector<std::string> subkeys(Hive hive, View view, std::string_view key) const override;
    std::optional<RegistryValue> value(Hive hive, View view, std::string_view key,
                                       std::string_view name) const override;
    std::string folder(Folder folder) const override;
    std::vector<std::string> fixedDrives() const override;
    std::string path(std::string_view recorded) const override;

private:
    struct registryKey {
        std::vector<std::string> subkeys;
        std::map<std::string, RegistryValue> values;  // by folded name
    };
    registryKey& makeKey(Hive hive, View view, std::string_view key);
    const registryKey* findKey(Hive hive, View view, std::string_view key) const;

    std::string root_;
    std::map<std::tuple<Hive, View, std::string>, registryKey> keys_;  // by folded path
};

}  // namespace stores
