#pragma once
// Entry points looked up by name at run time: the name transformation for GL and WGL functions and the walk
// over an entry-point table. The system lookups are passed in, so the walk is the same on every system.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace opengl {

// Lower-cases the capitals before the one that starts the name proper: GLClear gives glClear,
// WGLCreateContextAttribsARB gives wglCreateContextAttribsARB. Names with fewer than two leading capitals stay.
std::string lowercasePrefix(std::string_view input);

// One field of an entry-point table. A non-empty `dll` selects the library "<dll>.dll" for this field and the
// untagged fields after it. `address` receives the entry point.
struct entryPoint {
    std::string_view dll;
    std::string_view name;
    std::uintptr_t* address;
};

// The system's library loader and function lookup.
struct libraryFunctions {
    std::function<base::Result<std::uintptr_t>(std::string_view fileName)> loadLibrary;
    std::function<base::Result<std::uintptr_t>(std::uintptr_t library, std::string_view name)> findFunction;
};

// Loads each library of the table and looks its fields up; names in "opengl32" go through lowercasePrefix.
base::Status loadWin32(std::span<const entryPoint> table, const libraryFunctions& system);

// Looks each field up, by its lowercasePrefix name, through wglGetProcAddress (`getProcAddress`), which answers
// 0 to 4 or all bits set for a missing function. Functions of GL 1.1 are not extensions and are often only
// exports of opengl32 itself: those missing come from `getExport` (0 when missing). `lastError` gives the
// system's text for the failure.
base::Status loadOpenGL(std::span<const entryPoint> table,
                        const std::function<std::uintptr_t(const char* name)>& getProcAddress,
                        const std::function<std::uintptr_t(const char* name)>& getExport,
                        const std::function<std::string()>& lastError);

}  // namespace opengl
