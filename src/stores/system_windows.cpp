/*
 * Reads the registry, the known folders and the fixed drives through the Win32 API and hands them
 * out as UTF-8 text and "X:/..." paths. A registry read opens its key in the asked hive and view,
 * copies the data and closes the key before it returns, so nothing stays open between calls and no
 * state is shared. Failures come back as empty results: a key that cannot be opened looks the same
 * as one that is missing. Known folders and recorded paths both go through drivePath, so the two
 * can be compared in one form.
 */
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <cstring>
#include <iterator>
#include <vector>

#include "base/windows.hpp"
#include "stores/system.hpp"

namespace stores {
namespace {

HKEY rootKey(Hive hive) { return hive == Hive::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

// One of the two flags is passed in either case, so the view read does not depend on whether this
// program itself is a 32-bit or a 64-bit one.
REGSAM viewFlag(View view) { return view == View::Wow32 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY; }

// An open registry key, closed with the object.
class openKey {
public:
    // A path that cannot be converted or a key that cannot be opened leaves key_ null, so callers
    // test get() before they use it.
    openKey(Hive hive, View view, std::string_view path) {
        auto wide = base::windows::toUtf16(path);
        if (!wide) return;
        if (::RegOpenKeyExW(rootKey(hive), wide->c_str(), 0, KEY_READ | viewFlag(view), &key_) != ERROR_SUCCESS) {
            // Null again after a failure, so that the destructor closes just a handle that was
            // really opened.
            key_ = nullptr;
        }
    }
    ~openKey() {
        if (key_ != nullptr) ::RegCloseKey(key_);
    }
    // A copy would close the same handle twice.
    openKey(const openKey&) = delete;
    openKey& operator=(const openKey&) = delete;
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

// A registry text: its stored characters up to the first NUL (a value need not end in one).
std::wstring registryText(const std::vector<BYTE>& data) {
    // The division drops an odd last byte: 7 bytes give 3 characters. The bytes are copied, not
    // cast, because a byte buffer need not be aligned for wchar_t.
    std::wstring text(data.size() / sizeof(wchar_t), L'\0');
    std::memcpy(text.data(), data.data(), text.size() * sizeof(wchar_t));
    if (const size_t end = text.find(L'\0'); end != std::wstring::npos) text.resize(end);
    return text;
}

// Replaces %NAME% variables. The first call asks for the size and the second fills the buffer;
// when either fails, or the result has outgrown the buffer in between, the text is returned
// unexpanded.
std::wstring expanded(const std::wstring& text) {
    const DWORD needed = ::ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
    if (needed == 0) return text;
    std::wstring result(needed, L'\0');
    const DWORD written = ::ExpandEnvironmentStringsW(text.c_str(), result.data(), needed);
    if (written == 0 || written > needed) return text;
    // The count includes the terminating NUL, which must not stay in the string: 9 written means 8
    // characters.
    result.resize(written - 1);
    return result;
}

const KNOWNFOLDERID& knownFolder(Folder folder) {
    switch (folder) {
        case Folder::ProgramFiles: return FOLDERID_ProgramFiles;
        case Folder::ProgramFilesX86: return FOLDERID_ProgramFilesX86;
        case Folder::ProgramData: return FOLDERID_ProgramData;
        case Folder::LocalAppData: return FOLDERID_LocalAppData;
        case Folder::RoamingAppData: return FOLDERID_RoamingAppData;
        case Folder::Profile: return FOLDERID_Profile;
        case Folder::Windows: return FOLDERID_Windows;
        case Folder::UserProfiles: return FOLDERID_UserProfiles;
        case Folder::Public: return FOLDERID_Public;
        case Folder::Desktop: return FOLDERID_Desktop;
        case Folder::Documents: return FOLDERID_Documents;
        case Folder::Downloads: return FOLDERID_Downloads;
        case Folder::Music: return FOLDERID_Music;
        case Folder::Pictures: return FOLDERID_Pictures;
        case Folder::Videos: return FOLDERID_Videos;
        case Folder::SavedGames: return FOLDERID_SavedGames;
    }
    return FOLDERID_Profile;
}

class windowsSystem final : public System {
public:
    std::vector<std::string> subkeys(Hive hive, View view, std::string_view path) const override {
        std::vector<std::string> names;
        openKey key(hive, view, path);
        if (key.get() == nullptr) return names;
        wchar_t name[256];
        for (DWORD index = 0;; ++index) {
            // The call overwrites length with the name's own length, so it is set back to the
            // whole buffer, NUL included, on each turn.
            DWORD length = static_cast<DWORD>(std::size(name));
            const LSTATUS status = ::RegEnumKeyExW(key.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
            if (status == ERROR_MORE_DATA) continue;  // no key name is longer than 255 characters
            // The end of the list and a real failure both stop here; the names gathered so far are
            // kept.
            if (status != ERROR_SUCCESS) break;
            names.push_back(base::windows::fromUtf16(std::wstring_view(name, length)));
        }
        return names;
    }

    std::optional<RegistryValue> value(Hive hive, View view, std::string_view path,
                                       std::string_view name) const override {
        openKey key(hive, view, path);
        if (key.get() == nullptr) return std::nullopt;
        auto wideName = base::windows::toUtf16(name);
        if (!wideName) return std::nullopt;
        DWORD type = 0;
        DWORD size = 0;
        if (::RegQueryValueExW(key.get(), wideName->c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
            return std::nullopt;
        }
        // Checked before the buffer is allocated. The value does exist, so it is reported as Other
        // and not as missing.
        if (size > base::limits::recordBytes) return RegistryValue{};
        std::vector<BYTE> data(size);
        // A value that grew since its size was asked makes this call fail and counts as missing;
        // one that shrank is cut to its new size below.
        if (::RegQueryValueExW(key.get(), wideName->c_str(), nullptr, &type, data.data(), &size) != ERROR_SUCCESS) {
            return std::nullopt;
        }
        data.resize(size);
        switch (type) {
            case REG_SZ: return RegistryValue::Text(base::windows::fromUtf16(registryText(data)));
            case REG_EXPAND_SZ: return RegistryValue::Text(base::windows::fromUtf16(expanded(registryText(data))));
            case REG_DWORD:
                // The registry does not tie a value's type to its length, so a number of the wrong
                // size ends up as Other.
                if (data.size() == 4) {
                    std::uint32_t number = 0;
                    std::memcpy(&number, data.data(), 4);
                    return RegistryValue::Number(number);
                }
                break;
            case REG_QWORD:
                if (data.size() == 8) {
                    std::uint64_t number = 0;
                    std::memcpy(&number, data.data(), 8);
                    return RegistryValue::Number(number);
                }
                break;
            default: break;
        }
        return RegistryValue{};
    }

    std::string folder(Folder folder) const override {
        // The shell allocates this string, and the caller must free it whether or not the call
        // succeeded; freeing null does nothing.
        PWSTR wide = nullptr;
        std::string found;
        if (SUCCEEDED(::SHGetKnownFolderPath(knownFolder(folder), KF_FLAG_DEFAULT, nullptr, &wide))) {
            found = drivePath(base::windows::fromUtf16(wide));
        }
        ::CoTaskMemFree(wide);
        return found;
    }

    std::vector<std::string> fixedDrives() const override {
        std::vector<std::string> drives;
        const DWORD present = ::GetLogicalDrives();
        for (int letter = 0; letter < 26; ++letter) {
            // Bit 0 stands for A, bit 1 for B and so on: a mask of binary 1100 means C and D.
            if ((present & (1u << letter)) == 0) continue;
            // GetDriveTypeW wants the root with its trailing backslash, while the name returned to
            // the caller is just "C:".
            const wchar_t root[] = {static_cast<wchar_t>(L'A' + letter), L':', L'\\', L'\0'};
            if (::GetDriveTypeW(root) == DRIVE_FIXED) drives.push_back(std::string(1, static_cast<char>('A' + letter)) + ":");
        }
        return drives;
    }

    std::string path(std::string_view recorded) const override { return drivePath(recorded); }
};

}  // namespace

std::shared_ptr<const System> NewSystem() { return std::make_shared<windowsSystem>(); }

}  // namespace stores
