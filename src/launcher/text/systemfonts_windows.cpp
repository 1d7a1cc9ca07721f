// The system's fonts on Windows: the font files of the system's font fallback for its interface font (the font
// links of "Segoe UI"), then every other font file of the user's and the system's font folders, each judged by
// its character map (read once, a few KiB).
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <mutex>
#include <optional>

#include "base/files.hpp"
#include "base/path.hpp"
#include "base/windows.hpp"
#include "launcher/text/coverage.hpp"
#include "launcher/text/systemfonts.hpp"

namespace launcher::text {
namespace {

constexpr std::size_t offered = 4;
// A font folder holds a few hundred files; no more are looked at.
constexpr std::size_t maximumFiles = 2000;

struct candidate {
    std::string path;
    std::optional<std::vector<codeRange>> coverage;  // read when first needed
};

std::string knownFolder(const KNOWNFOLDERID& id) {
    PWSTR wide = nullptr;
    std::string path;
    if (SUCCEEDED(::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &wide))) {
        path = base::slashSeparated(base::windows::fromUtf16(wide));
    }
    ::CoTaskMemFree(wide);
    return path;
}

// The files that the system's font links name for a font, in their order ("MEIRYO.TTC,Meiryo,128,96").
std::vector<std::string> linkedFiles(const wchar_t* font) {
    std::vector<std::string> files;
    DWORD size = 0;
    const wchar_t* key = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink";
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, key, font, RRF_RT_REG_MULTI_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS ||
        size == 0 || size > (1u << 20)) {
        return files;
    }
    std::wstring data(size / sizeof(wchar_t) + 1, L'\0');
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, key, font, RRF_RT_REG_MULTI_SZ, nullptr, data.data(), &size) != ERROR_SUCCESS) {
        return files;
    }
    for (std::size_t start = 0; start < data.size();) {
        const std::size_t end = data.find(L'\0', start);
        const std::wstring entry = data.substr(start, end - start);
        if (entry.empty()) break;
        files.push_back(base::windows::fromUtf16(entry.substr(0, entry.find(L','))));
        if (end == std::wstring::npos) break;
        start = end + 1;
    }
    return files;
}

bool isFontFile(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    std::string extension(name.substr(dot));
    for (char& c : extension) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return extension == ".ttf" || extension == ".ttc" || extension == ".otf";
}

std::vector<candidate> findCandidates() {
    std::vector<candidate> found;
    const auto add = [&](const std::string& path) {
        if (found.size() >= maximumFiles) return;
        for (const candidate& c : found) {
            if (base::sameFileName(c.path, path)) return;
        }
        found.push_back({path, std::nullopt});
    };
    const std::string system = knownFolder(FOLDERID_Fonts);
    const std::string user = base::joinPath(knownFolder(FOLDERID_LocalAppData), "Microsoft/Windows/Fonts");
    for (const wchar_t* font : {L"Segoe UI", L"Tahoma", L"Microsoft Sans Serif"}) {
        for (const std::string& file : linkedFiles(font)) {
            const std::string path = file.find(':') != std::string::npos ? base::slashSeparated(file)
                                                                          : base::joinPath(system, file);
            if (auto status = base::statPath(path); status && status->exists) add(path);
        }
    }
    for (const std::string& folder : {user, system}) {
        if (folder.empty()) continue;
        auto entries = base::readDirectory(folder);
        if (!entries) continue;
        for (const base::DirectoryEntry& entry : *entries) {
            if (entry.kind == base::EntryKind::Regular && isFontFile(entry.name)) add(base::joinPath(folder, entry.name));
        }
    }
    return found;
}

}  // namespace

std::vector<systemFont> systemFontsFor(char32_t codepoint) {
    static std::mutex mutex;
    static std::optional<std::vector<candidate>> candidates;
    std::lock_guard lock(mutex);
    if (!candidates) candidates = findCandidates();
    std::vector<systemFont> fonts;
    for (candidate& c : *candidates) {
        if (!c.coverage) c.coverage = fontFileCoverage(c.path);
        if (covers(*c.coverage, codepoint)) fonts.push_back({c.path, 0});
        if (fonts.size() >= offered) break;
    }
    return fonts;
}

}  // namespace launcher::text
