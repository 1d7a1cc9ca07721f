// One program at a time on Windows: a named mutex in the user's session, whose handle stays open until the
// process ends. The installer and the uninstaller look for the same name.
#include <windows.h>

#include <atomic>

#include "base/windows.hpp"
#include "instance.hpp"

namespace marrowlume {

base::Result<bool> claimSingleInstance(const std::string&) {
    static std::atomic<bool> held = false;  // this process's claim, asked for again
    if (held) return true;
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, L"Local\\Marrowlume.Launcher");
    const DWORD error = ::GetLastError();
    // A mutex of another account in this session (an elevated copy, say) cannot be opened, but it exists.
    if (mutex == nullptr && error == ERROR_ACCESS_DENIED) return false;
    if (mutex == nullptr) return base::fail("create mutex: {}", base::windows::systemErrorText(error));
    if (error == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(mutex);
        return false;
    }
    held = true;
    return true;  // the handle stays open: the mutex lasts as long as the process
}

void showRunningInstance() {
    // user32 is loaded here, by name, as the window loads it: a program that imports it connects to the desktop
    // at start, which the command modes have no use for.
    HMODULE user32 = ::LoadLibraryW(L"user32.dll");
    if (user32 == nullptr) return;
    using FindWindow = HWND(WINAPI*)(LPCWSTR, LPCWSTR);
    using WindowCall = BOOL(WINAPI*)(HWND);
    using ShowWindow = BOOL(WINAPI*)(HWND, int);
    const auto entry = [user32](const char* name) {
        return reinterpret_cast<void (*)()>(::GetProcAddress(user32, name));  // a type any function converts to
    };
    const auto find = reinterpret_cast<FindWindow>(entry("FindWindowW"));
    const auto minimised = reinterpret_cast<WindowCall>(entry("IsIconic"));
    const auto show = reinterpret_cast<ShowWindow>(entry("ShowWindow"));
    const auto toFront = reinterpret_cast<WindowCall>(entry("SetForegroundWindow"));
    if (find == nullptr || minimised == nullptr || show == nullptr || toFront == nullptr) return;
    // The launcher's window, found by its class and title. A process that the user has just started may take
    // the foreground.
    HWND window = find(L"windowClass", L"Marrowlume");
    if (window == nullptr) return;
    if (minimised(window)) show(window, SW_RESTORE);
    toFront(window);
}

}  // namespace marrowlume
