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
    // The launcher's window, found by its class and title. A process that the user has just started may take
    // the foreground.
    HWND window = ::FindWindowW(L"windowClass", L"Marrowlume");
    if (window == nullptr) return;
    if (::IsIconic(window)) ::ShowWindow(window, SW_RESTORE);
    ::SetForegroundWindow(window);
}

}  // namespace marrowlume
