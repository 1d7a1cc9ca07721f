// The system's comparison for the user's locale with digits compared as numbers, as Explorer sorts file names
// (CompareStringEx and LCMapStringEx with SORT_DIGITSASNUMBERS).
#include "collate/collate.hpp"

#include <windows.h>

#include "base/windows.hpp"

namespace collate {
namespace {

constexpr DWORD flags = SORT_DIGITSASNUMBERS | NORM_LINGUISTIC_CASING;

std::wstring wide(std::string_view utf8) {
    auto converted = base::windows::toUtf16(utf8);
    return converted ? std::move(*converted) : std::wstring();
}

}  // namespace

std::string sortKey(std::string_view utf8) {
    const std::wstring text = wide(utf8);
    const int size = ::LCMapStringEx(LOCALE_NAME_USER_DEFAULT, LCMAP_SORTKEY | flags, text.c_str(), int(text.size()),
                                     nullptr, 0, nullptr, nullptr, 0);
    if (size <= 0) return std::string(utf8);
    std::string key(std::size_t(size), '\0');
    ::LCMapStringEx(LOCALE_NAME_USER_DEFAULT, LCMAP_SORTKEY | flags, text.c_str(), int(text.size()),
                    reinterpret_cast<LPWSTR>(key.data()), size, nullptr, nullptr, 0);
    // The key ends in a zero byte: without it, keys still compare alike.
    if (!key.empty() && key.back() == '\0') key.pop_back();
    return key;
}

int compare(std::string_view a, std::string_view b) {
    const std::wstring first = wide(a), second = wide(b);
    const int result = ::CompareStringEx(LOCALE_NAME_USER_DEFAULT, flags, first.c_str(), int(first.size()),
                                         second.c_str(), int(second.size()), nullptr, nullptr, 0);
    return result == CSTR_LESS_THAN ? -1 : result == CSTR_GREATER_THAN ? 1 : 0;
}

}  // namespace collate
