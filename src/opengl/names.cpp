// Entry-point names and the walk over entry-point tables.
#include "opengl/names.hpp"

namespace opengl {

namespace {

bool isCapital(char c) { return c >= 'A' && c <= 'Z'; }

}  // namespace

std::string lowercasePrefix(std::string_view input) {
    std::size_t k = 0;
    while (k < input.size() && isCapital(input[k])) ++k;
    if (k == input.size() && k > 0) k = input.size() - 1;  // all capitals: the last one starts the name
    if (k < 2) return std::string(input);
    std::string output(input);
    for (std::size_t i = 0; i + 1 < k; ++i) output[i] = char(output[i] - 'A' + 'a');
    return output;
}

base::Status loadWin32(std::span<const entryPoint> table, const libraryFunctions& system) {
    std::string_view selected;
    std::uintptr_t library = 0;
    for (const entryPoint& field : table) {
        if (!field.dll.empty()) {
            auto loaded = system.loadLibrary(std::string(field.dll) + ".dll");
            if (!loaded) return base::fail("loadWin32 couldn't load library {} ({})", field.dll, loaded.error());
            selected = field.dll;
            library = *loaded;
        }
        if (selected.empty()) return base::failText("loadWin32 called before DLL selected");
        const std::string name = selected == "opengl32" ? lowercasePrefix(field.name) : std::string(field.name);
        auto found = system.findFunction(library, name);
        if (!found) return base::fail("loadWin32 couldn't find function {} ({})", name, found.error());
        *field.address = *found;
    }
    return base::ok();
}

base::Status loadOpenGL(std::span<const entryPoint> table,
                        const std::function<std::uintptr_t(const char* name)>& getProcAddress,
                        const std::function<std::uintptr_t(const char* name)>& getExport,
                        const std::function<std::string()>& lastError) {
    for (const entryPoint& field : table) {
        const std::string name = lowercasePrefix(field.name);
        if (name.find('\0') != std::string::npos) {
            return base::fail("loadOpenGL couldn't convert function name ({})", "invalid argument");
        }
        std::uintptr_t address = getProcAddress(name.c_str());
        // Some drivers answer 1, 2, 3 or -1 instead of 0 for a function they lack.
        if (address < 5 || address == ~std::uintptr_t(0)) address = getExport(name.c_str());
        if (address == 0) return base::fail("loadOpenGL couldn't find extension {} ({})", name, lastError());
        *field.address = address;
    }
    return base::ok();
}

}  // namespace opengl
