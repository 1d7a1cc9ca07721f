#include "stores/system.hpp"

namespace stores {
namespace {

// The stores keep their records on Windows: here there is no registry and no drive to look at.
class posixSystem final : public System {
public:
    std::vector<std::string> subkeys(Hive, View, std::string_view) const override { return {}; }
    std::optional<RegistryValue> value(Hive, View, std::string_view, std::string_view) const override {
        return std::nullopt;
    }
    std::string folder(Folder) const override { return ""; }
    std::vector<std::string> fixedDrives() const override { return {}; }
    std::string path(std::string_view) const override { return ""; }
    std::string unsupported() const override {
        return "Store libraries are found on Windows only: this system keeps no store records.";
    }
};

}  // namespace

std::shared_ptr<const System> NewSystem() { return std::make_shared<posixSystem>(); }

}  // namespace stores
