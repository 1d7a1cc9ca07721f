#pragma once
// Windows text conversions and system error texts, for the Windows platform files only.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace base::windows {

// UTF-8 to UTF-16; invalid UTF-8 is an error.
Result<std::wstring> toUtf16(std::string_view text);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string fromUtf16(std::wstring_view text);
// The extended-length form of a path, which no length limit binds: "\\?\C:\dir\file", "\\?\UNC\server\share\file".
// The path is first made absolute and normalised as the system does for a plain path ("/" to "\", "." and ".."
// resolved); a path already in the "\\?\" form only gets "\" for "/", and device paths ("\\.\", "NUL") stay.
std::wstring extendedLengthPath(std::wstring_view path);
// The system's text for an error code (GetLastError, HRESULT or WinHTTP code), without the trailing line break.
std::string systemErrorText(std::uint32_t code);
// The text for GetLastError().
std::string lastErrorText();

}  // namespace base::windows
