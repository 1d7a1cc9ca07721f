// The stores' record readers: the first byte chooses the format (key-values, Steam's records, XML and its
// manifests, binary records (.GamingRoot, appinfo.vdf), JSON and its records, itch's receipt, text, paths and
// picture references), the rest is the record. Any
// input gives a record or a failure; what they give keeps its promises (UTF-8 text, paths inside their folder).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/io.hpp"
#include "base/path.hpp"
#include "stores/keyvalues.hpp"
#include "stores/pictures.hpp"
#include "stores/records.hpp"
#include "stores/system.hpp"
#include "stores/text.hpp"
#include "stores/xml.hpp"

namespace {

// Ends the process through abort, which libFuzzer reports as a crash and saves the input for, so a
// broken promise is caught the same way as a memory error.
[[noreturn]] void fault(const char* what) {
    std::fprintf(stderr, "store records: %s\n", what);
    std::abort();
}

// Walks the text sequence by sequence: the lead byte's high bits give the length, and each byte
// after it must have the form 10xxxxxx. For E2 82 AC, 0xE2 >> 4 is 14, so the length is 3, and
// both 0x82 and 0xAC masked with 0xC0 give 0x80.
bool validUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // Length 0 means a byte that cannot begin a sequence, such as a stray 0x80. The second
        // test refuses a sequence cut off by the end of the text, before the loop below could read
        // past it.
        if (length == 0 || i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        }
        i += length;
    }
    return true;
}

// An empty path passes, as a record may name no file. Otherwise the path must start with neither a
// root, a ".." folder nor a drive such as "C:", and hold no backslash.
void checkRelative(const std::string& path) {
    if (path.empty()) return;
    if (path.starts_with('/') || path.starts_with("../") || path == ".." || path.find('\\') != std::string::npos ||
        (path.size() >= 2 && path[1] == ':')) {
        fault("a relative file leaves its folder");
    }
}

void keyValues(std::string_view text) {
    auto root = stores::parseKeyValues(text);
    if (root && !root->object) fault("the root is no object");
    if (auto folders = stores::readSteamLibraryFolders(text)) {
        for (const std::string& path : *folders) {
            if (path.empty()) fault("an empty library path");
        }
    }
    (void)stores::readSteamConfigFolders(text);
    if (auto app = stores::readSteamAppManifest(text); app && app->appID.empty()) fault("an app without an id");
    // An absent or an empty user passes; a given one must consist of decimal digits.
    if (auto user = stores::readSteamMostRecentUser(text); user && !user->empty() && user->find_first_not_of("0123456789") != std::string::npos) {
        fault("an account that is no number");
    }
}

void xml(std::string_view bytes) {
    (void)stores::parseXml(bytes);
    if (auto ea = stores::readEaInstallerData(bytes)) checkRelative(ea->executable);
    if (auto game = stores::readMicrosoftGameConfig(bytes)) checkRelative(game->executable);
    if (auto package = stores::readAppxManifest(bytes)) checkRelative(package->executable);
}

void binary(std::string_view bytes) {
    base::StringReader reader(bytes);
    if (auto art = stores::readSteamAppInfo(reader, {"10", "220", "629730"}, "english")) {
        for (const auto& [app, files] : *art) {
            for (const auto* list : {&files.capsules, &files.headers}) {
                for (const std::string& file : *list) {
                    if (!stores::plainRelative(file)) fault("appinfo art that is no plain path");
                    checkRelative(file);
                }
            }
        }
    }
    // The same bytes are tried as a second format, whatever the first reader made of them.
    auto folders = stores::readGamingRoot(bytes);
    if (!folders) return;
    if (folders->size() >= 255) fault("255 or more folders");
    for (const std::string& folder : *folders) {
        if (!validUtf8(folder)) fault("a folder name that is no UTF-8");
    }
}

void json(std::string_view bytes) {
    (void)stores::parseJson(bytes);
    if (auto info = stores::readGogInfo(bytes)) checkRelative(info->executable);
    if (auto item = stores::readEpicItem(bytes)) (void)item->skipped;
    (void)stores::readEpicLauncherInstalled(bytes);
    (void)stores::readFuelCommand(bytes);
    (void)stores::readLegendaryMetadata(bytes);
    (void)stores::readHeroicLibrary(bytes);
    // Both readers share one signature, so the braced list deduces a single function pointer type
    // and the loop can call them alike.
    for (auto reader : {stores::readLegendaryInstalled, stores::readHeroicGogInstalled}) {
        if (auto apps = reader(bytes)) {
            for (const stores::InstalledApp& app : *apps) checkRelative(app.executable);
        }
    }
}

void text(std::string_view bytes) {
    if (!validUtf8(stores::fromUtf16(bytes)) || !validUtf8(stores::fromUtf16(bytes, true))) fault("UTF-16 gave no UTF-8");
    (void)stores::decodeText(bytes);
    (void)stores::readItchToml(bytes);
    checkRelative(stores::relativeFile(bytes));
    // A plain path stays below the folder it is joined to.
    if (stores::plainRelative(bytes)) {
        const std::string joined = base::joinPath("/root", bytes);
        // Joining may add just the six characters of "/root/": "a/b" has 3 and must give
        // "/root/a/b" with 9. Another length would mean that a part was dropped or folded away.
        if (!joined.starts_with("/root/") || joined.find("/../") != std::string::npos || joined.size() != bytes.size() + 6) {
            fault("a plain path leaves its folder");
        }
    }
    const std::string drive = stores::drivePath(bytes);
    // Empty means that the bytes name no drive path. The size test has to come before drive[1] is
    // read.
    if (!drive.empty() && (drive.size() < 2 || drive[1] != ':' || drive.find('\\') != std::string::npos ||
                           drive.find("/../") != std::string::npos || drive.ends_with("/.."))) {
        fault("a drive path that is not clean");
    }
}

}  // namespace

// The first byte modulo 6 picks the reader, so every byte value reaches one: 7 gives 1 and goes to
// xml. An empty input has no such byte and ends at once.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view record(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 6) {
        case 0: keyValues(record); break;
        case 1: xml(record); break;
        case 2: binary(record); break;
        case 3: json(record); break;
        case 4: (void)stores::readItchReceipt(record); break;
        default: text(record); break;
    }
    return 0;
}
