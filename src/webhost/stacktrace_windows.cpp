/*
 * Captures the return addresses of the calling thread, without this function's own frame, and
 * prints each as a module path and an offset that does not depend on where the module was loaded.
 */
#include "webhost/stacktrace.hpp"

#include <windows.h>

#include <fmt/format.h>

namespace webhost {

// Return addresses with their module and offset; symbol names need the program's debug files.
std::string currentStackTrace() {
    void* addresses[64];
    const USHORT count = RtlCaptureStackBackTrace(1, 64, addresses, nullptr);
    std::string text;
    for (USHORT i = 0; i < count; ++i) {
        HMODULE module = nullptr;
        char path[MAX_PATH] = "?";
        // The lookup takes no reference, so nothing is released. If it fails, "?" and the whole
        // address are printed.
        if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                               static_cast<LPCSTR>(addresses[i]), &module)) {
            GetModuleFileNameA(module, path, MAX_PATH);
        }
        const auto offset = reinterpret_cast<uintptr_t>(addresses[i]) - reinterpret_cast<uintptr_t>(module);
        if (i > 0) text += '\n';
        text += fmt::format("{:2}# {}+0x{:x}", i, path, offset);
    }
    return text;
}

}  // namespace webhost
