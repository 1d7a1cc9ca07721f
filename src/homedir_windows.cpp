// The home directory on Windows: %USERPROFILE% when set to an absolute path, else the profile directory of the
// account that runs the program. The system's backslashes stay as they are.
#include <windows.h>
#include <userenv.h>

#include <string>

#include "base/windows.hpp"
#include "homedir.hpp"

namespace marrowlume {
namespace {

bool isAbsolute(const std::wstring& path) {
    if (path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/')) return true;
    return path.size() >= 2 && (path[0] == L'\\' || path[0] == L'/') && (path[1] == L'\\' || path[1] == L'/');
}

}  // namespace

base::Result<std::string> currentUserHomeDirectory() {
    std::wstring variable(32768, L'\0');
    const DWORD length = ::GetEnvironmentVariableW(L"USERPROFILE", variable.data(), static_cast<DWORD>(variable.size()));
    if (length > 0 && length < variable.size()) {
        variable.resize(length);
        if (isAbsolute(variable)) return base::windows::fromUtf16(variable);
    }
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return base::fail("user: open process token: {}", base::windows::lastErrorText());
    }
    DWORD size = 0;
    ::GetUserProfileDirectoryW(token, nullptr, &size);
    std::wstring profile(size, L'\0');
    const BOOL got = size > 0 && ::GetUserProfileDirectoryW(token, profile.data(), &size);
    const std::string error = got ? std::string() : base::windows::lastErrorText();
    ::CloseHandle(token);
    if (!got) return base::fail("user: profile directory: {}", error);
    profile.resize(profile.find(L'\0') == std::wstring::npos ? profile.size() : profile.find(L'\0'));
    return base::windows::fromUtf16(profile);
}

}  // namespace marrowlume
