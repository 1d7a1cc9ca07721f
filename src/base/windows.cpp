// Windows text conversions and system error texts.
#include "base/windows.hpp"

#include <windows.h>

#include <algorithm>

namespace base::windows {

// Runs the conversion twice over the same input: the first call has no buffer and returns the
// size, the second fills a string of exactly that size.
Result<std::wstring> toUtf16(std::string_view text) {
    // The conversion call refuses a length of zero, so an empty text must return before it.
    if (text.empty()) return std::wstring();
    const int size = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0);
    // The error code is read directly after the failed call, since a later system call could
    // replace it.
    if (size <= 0) return fail("invalid UTF-8 ({})", lastErrorText());
    std::wstring wide(static_cast<size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

std::string fromUtf16(std::wstring_view text) {
    if (text.empty()) return {};
    const int size =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    // A failed size query gives an empty string, because this function has no way to report an
    // error.
    std::string narrow(static_cast<size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) {
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size, nullptr,
                              nullptr);
    }
    return narrow;
}

std::wstring extendedLengthPath(std::wstring_view path) {
    std::wstring wide(path);
    const auto isSeparator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
    if (wide.size() >= 4 && isSeparator(wide[0]) && isSeparator(wide[1]) && wide[2] == L'?' && isSeparator(wide[3])) {
        // "//?/C:/dir" becomes "\\?\C:\dir"; "." and ".." stay in it, as it never reaches
        // GetFullPathNameW.
        std::replace(wide.begin(), wide.end(), L'/', L'\\');
        return wide;
    }
    if (wide.empty()) return wide;
    std::wstring full(MAX_PATH, L'\0');
    DWORD length = ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    // A result that does not fit is the needed size with the terminating null: for 300 characters
    // the first call returns 301, the second 300.
    if (length >= full.size()) {
        full.resize(length);
        length = ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    }
    // A name that the system cannot make whole is left for the call itself to refuse.
    if (length == 0 || length >= full.size()) return wide;
    full.resize(length);
    // These prefixes also start with two backslashes, so they must be tested before the UNC case.
    if (full.starts_with(L"\\\\?\\") || full.starts_with(L"\\\\.\\")) return full;
    // Dropping the two leading backslashes turns "\\server\share" into "\\?\UNC\server\share".
    if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') return L"\\\\?\\" + full;
    return full;
}

std::string systemErrorText(std::uint32_t code) {
    wchar_t* buffer = nullptr;
    DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    HMODULE module = nullptr;
    // WinHTTP's codes (12000-12199) have their texts in winhttp.dll.
    if (code >= 12000 && code < 12200) {
        // This takes no reference on the module, so nothing is released; if the DLL is not loaded,
        // the system's table alone is searched.
        module = ::GetModuleHandleW(L"winhttp.dll");
        if (module != nullptr) flags |= FORMAT_MESSAGE_FROM_HMODULE;
    }
    // In the user's display language; where a text is missing there, in the system's order of fallbacks.
    DWORD length = ::FormatMessageW(flags, module, code, ::GetUserDefaultUILanguage(),
                                    reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0) {
        length = ::FormatMessageW(flags, module, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    }
    std::string text;
    if (length > 0 && buffer != nullptr) text = fromUtf16(std::wstring_view(buffer, length));
    // FormatMessageW allocated the buffer, so it is freed here, after the text has been copied
    // out.
    if (buffer != nullptr) ::LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    // Code 5 without a text gives "error 0x5", so the result is never empty.
    if (text.empty()) text = fmt::format("error {:#x}", code);
    return text;
}

std::string lastErrorText() { return systemErrorText(::GetLastError()); }

}  // namespace base::windows
