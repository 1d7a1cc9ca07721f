/*
 * Answers the HTTP requests of an administration panel: ServeHTTP judges where a request comes
 * from, getResponse picks a handler by path, and the handler's result goes back as JSON, a page, a
 * script or picture bytes. Request bodies pass through JsonReader into plain values before a
 * handler acts on them. Handlers hold the one administrationLock while they use the game
 * collection or the settings; downloads and reads of the stores' records run outside it. Failures
 * travel up as base::Result and become a 404 with an error text. The store routes need
 * setStoreSystem to have run first.
 */
#include "admin.hpp"

#include <nlohmann/json.hpp>

#include "base/files.hpp"
#include "base/path.hpp"
#include "base/text.hpp"
#include "game/installation.hpp"
#include "imagesearch/search.hpp"
#include "bitmap/codec.hpp"
#include "stores/finder.hpp"
#include "stores/pictures.hpp"
#include "suggest/suggest.hpp"
#include "webclient.hpp"
#include "webhost/server.hpp"

namespace marrowlume {
namespace {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

constexpr std::string_view jsonType = "application/json; charset=utf-8";
// The stores' own pictures, by reference: what the panel shows of a picture address's copy.
constexpr std::string_view storePicturesPath = "/storePictures/";

// The words are what the panel receives as a status. The return after the switch covers a value
// outside the enumerators, which C++ allows an enum to hold.
const char* statusText(game::ValidationStatus status) {
    switch (status) {
        case game::ValidationStatus::Complete: return "Complete";
        case game::ValidationStatus::Incomplete: return "Incomplete";
        case game::ValidationStatus::Error: return "Error";
    }
    return "";
}

// The raw body as its byte values: "[104 105]".
std::string byteList(std::string_view body) {
    std::string text = "[";
    for (size_t i = 0; i < body.size(); ++i) {
        if (i > 0) text += ' ';
        // The cast matters for bytes from 0x80 up: where char is signed, 0xE9 would be written as
        // -23 instead of 233.
        text += std::to_string(static_cast<unsigned char>(body[i]));
    }
    text += ']';
    return text;
}

// Invalid UTF-8 (file names need not be UTF-8) is written as U+FFFD rather than failing.
base::Result<std::string> serialize(const ordered_json& value) {
    try {
        // The arguments give compact output on one line (-1) and leave characters beyond ASCII as
        // UTF-8 instead of escaping them (false).
        return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
    } catch (const std::exception& e) {
        // With the replace handler, bad text no longer throws; whatever else does becomes a
        // failure here, so no exception reaches the handlers.
        return base::failText(e.what());
    }
}

// Reading request bodies: one complete value of the expected kind; in objects, missing members stay empty,
// unknown members are ignored, names match exactly or else without regard to case; null is the empty value.
class JsonReader {
public:
    // Exceptions of the JSON library end here, and the callers see a Result. An empty body or text
    // after the first value is a parse error too.
    static base::Result<json> parse(std::string_view body) {
        try {
            return json::parse(body.begin(), body.end());
        } catch (const json::exception& e) {
            return base::failText(e.what());
        }
    }

    // The result points into the object and is valid as long as that lives; null means no such
    // member. The value must be a JSON object, since it.key() throws for other kinds: callers get
    // here from inside readObject, which has checked that.
    static const json* member(const json& object, std::string_view name) {
        if (auto exact = object.find(name); exact != object.end()) return &*exact;
        // A json object keeps its keys sorted, so among several spellings the first in byte order
        // wins: with "PATH" and "Path" but no "path", a search for "path" finds "PATH".
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (base::equalsNoCase(it.key(), name)) return &*it;
        }
        return nullptr;
    }

    // A null succeeds without touching out, so the caller's initial value stands. The other
    // overloads keep the same rule, and field picks between them by the type of out.
    static base::Status read(const json& value, std::string& out, std::string_view what) {
        if (value.is_null()) return base::ok();
        if (!value.is_string()) return mismatch(value, what, "string");
        out = value.get<std::string>();
        return base::ok();
    }

    static base::Status read(const json& value, bool& out, std::string_view what) {
        if (value.is_null()) return base::ok();
        if (!value.is_boolean()) return mismatch(value, what, "bool");
        out = value.get<bool>();
        return base::ok();
    }

    static base::Status read(const json& value, std::int64_t& out, std::string_view what) {
        if (value.is_null()) return base::ok();
        // is_number_integer holds for unsigned numbers as well, and those can exceed the range of
        // out: 9223372036854775808 is one more than INT64_MAX and would turn negative in get. Such
        // a number falls through to the message below.
        if (value.is_number_integer() && !(value.is_number_unsigned() &&
                                           value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))) {
            out = value.get<std::int64_t>();
            return base::ok();
        }
        // Fractions and numbers out of range end here, with the number itself in the message: 1.5
        // for left gives "json: cannot unmarshal number 1.5 into left of type int64". A 1.0 is
        // refused as well, because the library holds it as a floating-point number.
        if (value.is_number()) return base::fail("json: cannot unmarshal number {} into {} of type int64", value.dump(), what);
        return mismatch(value, what, "int64");
    }

    static base::Status read(const json& value, std::vector<std::string>& out, std::string_view what) {
        if (value.is_null()) return base::ok();
        if (!value.is_array()) return mismatch(value, what, "[]string");
        // The list replaces what out held. If a later item has the wrong kind, the items before it
        // stay in out, so a caller must drop the value on failure.
        out.clear();
        for (const json& item : value) {
            // A fresh string for each item makes a null item an empty string: ["a", null] gives
            // "a" and "".
            std::string text;
            if (auto ok = read(item, text, what); !ok) return ok;
            out.push_back(std::move(text));
        }
        return base::ok();
    }

    // Reads an object's members with the given readers.
    template <class Fields>
    static base::Status readObject(const json& value, std::string_view what, Fields&& fields) {
        // For null the fields function is not called at all, so the record keeps its initial
        // values and the read succeeds, just as for an empty object.
        if (value.is_null()) return base::ok();
        if (!value.is_object()) return mismatch(value, what, "object");
        return fields();
    }

    template <class T>
    static base::Status field(const json& object, std::string_view name, T& out) {
        // A missing member is a success that leaves out as it was. The member's name as asked for,
        // not as spelled in the body, goes into the error message.
        if (const json* value = member(object, name)) return read(*value, out, name);
        return base::ok();
    }

private:
    // Returns std::unexpected so that each reader can return it directly as its Status. {"save":
    // "yes"} gives "json: cannot unmarshal string into save of type bool".
    static std::unexpected<base::Error> mismatch(const json& value, std::string_view what, std::string_view type) {
        return base::fail("json: cannot unmarshal {} into {} of type {}", value.type_name(), what, type);
    }
};

// The initial values are what a request gets for members it leaves out or sends as null; the
// readers rely on them and set no defaults of their own.
struct RegionRecord {
    std::int64_t left = 0;
    std::int64_t top = 0;
    std::int64_t size = 0;
    bool filled = false;
};

struct GameRecord {
    bool builtin = false;
    std::string name;
    std::string executableFile;
    std::string identifierFile;
    std::string iconURL;
    RegionRecord iconRegion;
};

// What one edit in the panel sends. With save false, which is also the value when the member is
// missing, the request just validates the fields and stores nothing.
struct UpdateRecord {
    bool save = false;
    std::string installationPath;
    GameRecord game;
};

// The first member of the wrong kind ends the read, and its message is the one reported; members
// read before it keep their new values. The same holds for the other record readers.
base::Status readRegion(const json& value, RegionRecord& region) {
    return JsonReader::readObject(value, "iconRegion", [&]() -> base::Status {
        if (auto ok = JsonReader::field(value, "left", region.left); !ok) return ok;
        if (auto ok = JsonReader::field(value, "top", region.top); !ok) return ok;
        if (auto ok = JsonReader::field(value, "filled", region.filled); !ok) return ok;
        return JsonReader::field(value, "size", region.size);
    });
}

base::Status readInstallationPath(const json& value, std::string& path) {
    return JsonReader::readObject(value, "installation", [&] { return JsonReader::field(value, "path", path); });
}

base::Status readGame(const json& value, GameRecord& game) {
    return JsonReader::readObject(value, "game", [&]() -> base::Status {
        if (auto ok = JsonReader::field(value, "builtin", game.builtin); !ok) return ok;
        if (auto ok = JsonReader::field(value, "name", game.name); !ok) return ok;
        if (auto ok = JsonReader::field(value, "executableFile", game.executableFile); !ok) return ok;
        if (auto ok = JsonReader::field(value, "identifierFile", game.identifierFile); !ok) return ok;
        if (auto ok = JsonReader::field(value, "iconURL", game.iconURL); !ok) return ok;
        // iconRegion is an object of its own, so it is looked up here and handed to readRegion
        // instead of a field overload. When it is missing, the region stays all zero.
        if (const json* region = JsonReader::member(value, "iconRegion")) return readRegion(*region, game.iconRegion);
        return base::ok();
    });
}

// A record is returned if the whole body could be read; a partly filled one is dropped with the
// error. The body null gives an update with every member at its initial value, so nothing is
// saved.
base::Result<UpdateRecord> readUpdate(std::string_view body) {
    auto parsed = JsonReader::parse(body);
    if (!parsed) return std::unexpected(parsed.error());
    UpdateRecord update;
    auto read = JsonReader::readObject(*parsed, "update", [&]() -> base::Status {
        if (auto ok = JsonReader::field(*parsed, "save", update.save); !ok) return ok;
        if (const json* installation = JsonReader::member(*parsed, "installation")) {
            if (auto ok = readInstallationPath(*installation, update.installationPath); !ok) return ok;
        }
        if (const json* game = JsonReader::member(*parsed, "game")) return readGame(*game, update.game);
        return base::ok();
    });
    if (!read) return std::unexpected(read.error());
    return update;
}

template <class T>
base::Result<T> readValue(std::string_view body, std::string_view what) {
    auto parsed = JsonReader::parse(body);
    if (!parsed) return std::unexpected(parsed.error());
    // The braces give T an empty start, which is what a null body returns: "" for a string, no
    // entries for a list.
    T value{};
    if (auto ok = JsonReader::read(*parsed, value, what); !ok) return std::unexpected(ok.error());
    return value;
}

// Expects the same shape as the installation member of an update, {"path": "..."}. For null or {}
// the path is empty, and the callers then look up that empty path in the collection.
base::Result<std::string> readInstallationPathBody(std::string_view body) {
    auto parsed = JsonReader::parse(body);
    if (!parsed) return std::unexpected(parsed.error());
    std::string path;
    if (auto ok = readInstallationPath(*parsed, path); !ok) return std::unexpected(ok.error());
    return path;
}

// "filled" only for the filled form (icon/region.hpp).
ordered_json regionJSON(std::int64_t left, std::int64_t top, std::int64_t size, bool filled = false) {
    // ordered_json writes members in the order they are set, where plain json would sort them by
    // name.
    ordered_json region = ordered_json::object();
    region["left"] = left;
    region["top"] = top;
    region["size"] = size;
    if (filled) region["filled"] = true;
    return region;
}

ordered_json userGamesJSON(const std::vector<game::GamePtr>& games) {
    ordered_json list = ordered_json::array();
    for (const game::GamePtr& g : games) {
        ordered_json record = ordered_json::object();
        record["builtin"] = g->Builtin;
        record["name"] = g->Name;
        record["executableFile"] = g->ExecutableFile;
        record["identifierFile"] = g->IdentifierFile;
        // This is the panel's own /icons/ address, made from the game's image region, and not the
        // address the picture came from. As it already names the region, the record carries a zero
        // region; installationGame gives the source address and the real region instead.
        record["iconURL"] = iconURL(*g);
        record["iconRegion"] = regionJSON(0, 0, 0);
        list.push_back(std::move(record));
    }
    return list;
}

// Turns a handler's value into an answer with the JSON content type. The route serves the error
// message alone.
base::Result<AdminContent> jsonContent(const ordered_json& value, std::string_view route) {
    auto text = serialize(value);
    if (!text) return base::fail("{} couldn't serialize JSON ({})", route, text.error());
    return AdminContent{std::move(*text), std::string(jsonType)};
}

// Whether the directory list scans a library already: the same specification, or for a single game folder its
// parent collection. Letter case is ignored, as Windows ignores it.
bool scansLibrary(const std::vector<std::string>& directories, std::string_view library) {
    const game::collectionDirectory wanted = game::parseDirectorySpecification(library);
    const std::string parent = base::joinPath(wanted.path, "..");
    for (const std::string& specification : directories) {
        const game::collectionDirectory listed = game::parseDirectorySpecification(specification);
        if (listed.isParent == wanted.isParent && base::equalsNoCase(listed.path, wanted.path)) return true;
        if (listed.isParent && !wanted.isParent && base::equalsNoCase(listed.path, parent)) return true;
    }
    return false;
}

// The directory specification that scans each folder of a typed directory as a game: "D:\Games" gives
// "D:\Games\*" where "\" separates, "D:/Games/" gives "D:/Games/*".
std::string eachFolderSpecification(std::string_view typed) {
    // True if slashSeparated changes the text and it has no "/" at all. One "/" anywhere settles
    // on forward slashes, and then a "\" at the end is kept.
    const bool backslashes = base::slashSeparated(typed) != typed && typed.find('/') == std::string_view::npos;
    while (typed.ends_with('/') || (backslashes && typed.ends_with('\\'))) typed.remove_suffix(1);
    return std::string(typed) + (backslashes ? "\\*" : "/*");
}

// For each typed directory that is scanned as one installation but holds games one level down: how many, and
// the form that scans each of them.
ordered_json foldersOfGamesJSON(const game::IdentifiedCollection& collection,
                                const std::vector<std::string>& directories) {
    // Looks things up in the collection, so the caller must hold administrationLock;
    // settingsContent, its caller, runs under it.
    ordered_json list = ordered_json::array();
    for (const std::string& typed : directories) {
        const game::collectionDirectory directory = game::parseDirectorySpecification(typed);
        // A specification of this kind scans each folder below it already, so there is nothing to
        // propose.
        if (directory.isParent) continue;
        game::InstalledGamePtr installed = collection.Get(directory.path);
        // Skips a directory the collection does not know, and one that was identified as a game
        // itself: its subfolders belong to that game.
        if (!installed || !installed->Games.empty()) continue;
        const suggest::FoldersOfGames found = suggest::FoldersOfGamesIn(*installed->Installation, collection.database());
        if (!found.holdsGames()) continue;
        ordered_json record = ordered_json::object();
        record["directory"] = typed;
        record["gameFolders"] = found.gameFolders;
        record["identified"] = found.identified;
        // Built from the text as typed, not from the parsed path, so the proposed line keeps the
        // user's own separators.
        record["eachFolder"] = eachFolderSpecification(typed);
        list.push_back(std::move(record));
    }
    return list;
}

}  // namespace

// A static inside the function is created once, on first use and safely between threads, so every
// handler in the process shares this lock. std::mutex is not recursive: code that holds it must
// not call a method that locks it again, which would hang or worse.
std::mutex& administrationLock() {
    static std::mutex lock;
    return lock;
}

// icons() reads this address back: it cuts off the prefix, unescapes the rest and parses it into
// the image region.
std::string iconURL(const game::Game& game) { return "/icons/" + game.IconImageRegion.Serialize(); }

webresource::LocalPictures storeCopies(std::shared_ptr<const stores::System> system) {
    // The function shares ownership of the system, so pictures can still be read through it after
    // the handler has switched to another one.
    return [system = std::move(system)](std::string_view reference) { return stores::ReadPicture(*system, reference); };
}

void httpHandler::setStoreSystem(std::shared_ptr<const stores::System> system) {
    // Assigned first, because the next two lines read the member. The findings cache is made anew
    // so that findings of an earlier system are not served for this one, and the image cache gets
    // a reader bound to the same system.
    storeSystem = std::move(system);
    storeFindings = std::make_shared<stores::FindingsCache>(storeSystem);
    imageCache->setLocalPictures(storeCopies(storeSystem));
}

// The parameters share the members' names; inside the parentheses each name means the parameter,
// so the move empties that and not the member. The store system is not set here: setStoreSystem
// supplies it with its findings cache.
httpHandler::httpHandler(std::shared_ptr<game::IdentifiedCollection> collection, std::shared_ptr<icon::Cache> iconCache,
                         std::shared_ptr<webresource::Cache> imageCache, std::shared_ptr<settings> settings,
                         std::string panelOrigin)
    : identifiedCollection(std::move(collection)),
      imageCache(std::move(imageCache)),
      iconCache(std::move(iconCache)),
      settingsFile(std::move(settings)),
      panelOrigin(std::move(panelOrigin)) {}

std::shared_ptr<httpHandler> NewAdmin(std::shared_ptr<game::IdentifiedCollection> collection,
                                      std::shared_ptr<icon::Cache> iconCache,
                                      std::shared_ptr<webresource::Cache> imageCache,
                                      std::shared_ptr<settings> settings, std::string panelOrigin) {
    return std::make_shared<httpHandler>(std::move(collection), std::move(iconCache), std::move(imageCache),
                                         std::move(settings), std::move(panelOrigin));
}

void httpHandler::ServeHTTP(webhost::Response& response, const webhost::Request& request) {
    if (request.bodyFailed) return;  // no answer of its own: the server's default
    base::Result<AdminContent> answer = base::fail("");
    // Only the panel's own pages may drive the API from a browser.
    const bool foreignOrigin = request.headers.has("Origin") && request.headers.get("Origin") != panelOrigin;
    // Browsers send this header themselves, and page scripts cannot set it. "none" marks a request
    // the user started, such as a typed address; "same-site" and "cross-site" count as foreign. A
    // request without the header is judged by Origin alone.
    const std::string fetchSite = request.headers.get("Sec-Fetch-Site");
    const bool foreignSite = request.headers.has("Sec-Fetch-Site") && fetchSite != "same-origin" && fetchSite != "none";
    // Following a link to the page from elsewhere changes nothing: the page itself may be opened so.
    const bool pageNavigation = request.method == "GET" && request.path == "/" &&
                                request.headers.get("Sec-Fetch-Mode") == "navigate" &&
                                request.headers.get("Sec-Fetch-Dest") == "document";
    // The exception covers the page at "/" alone: a link to "/games" on a foreign page is still
    // refused. The refusal names the Origin if that was wrong, and the fetch site otherwise.
    if ((foreignOrigin || foreignSite) && !pageNavigation) {
        answer = base::fail("Forbidden origin {}", foreignOrigin ? request.headers.get("Origin") : fetchSite);
    } else {
        answer = getResponse(request.path, request.body);
    }
    if (!answer) {
        // Every failure, a forbidden origin included, is sent as a 404 with its message in the
        // error member. If even this record cannot be serialized, nothing is written, as for a
        // failed body.
        ordered_json record = ordered_json::object();
        record["error"] = answer.error().message();
        auto text = serialize(record);
        if (!text) return;
        answer = AdminContent{std::move(*text), std::string(jsonType)};
        response.header().set("Content-Type", answer->contentType);
        response.writeHeader(404);
        response.write(answer->content);
        return;
    }
    if (!answer->contentType.empty()) response.header().set("Content-Type", answer->contentType);
    // An answer holds either an opened file or its content as text; the file is handed over to the
    // response, which sends it.
    if (answer->file) {
        response.writeFile(std::move(*answer->file));
    } else {
        response.write(answer->content);
    }
}

// The path alone chooses the handler; the body goes just to the handlers that read one. Whole
// paths are compared exactly, while "/client/", "/icons/" and the store pictures match by prefix.
// Anything else fails, which ServeHTTP turns into a 404.
base::Result<AdminContent> httpHandler::getResponse(std::string_view path, std::string_view requestBody) {
    if (path == "/") return AdminContent{std::string(webclient::Launcher()), "text/html; charset=utf-8"};
    if (path.starts_with("/client/")) {
        // Whatever follows "/client/" is ignored: each such address gives the same script.
        return AdminContent{std::string(webclient::Script()), "application/javascript; charset=utf-8"};
    }
    if (path == "/installations") return installations();
    if (path == "/games") return games();
    if (path == "/deleteGame") return deleteGame(requestBody);
    if (path == "/installationGame") return installationGame(requestBody);
    if (path == "/setInstallationGame") return setInstallationGame(requestBody);
    if (path.starts_with("/icons/")) return icons(path);
    if (path.starts_with(storePicturesPath)) return storePicture(path);
    if (path == "/images") return images(requestBody);
    if (path == "/settings") return getSettings();
    if (path == "/setDirectories") return setDirectories(requestBody);
    if (path == "/libraries") return libraries();
    if (path == "/suggestions") return suggestions();
    // The text is sent unchanged but labelled as JSON, so version() itself has to return a JSON
    // value.
    if (path == "/version") return AdminContent{std::string(version()), std::string(jsonType)};
    if (path == "/retryPicture") return retryPicture(requestBody);
    return base::fail("Unrecognized path {}", path);
}

base::Result<AdminContent> httpHandler::installations() {
    std::lock_guard lock(administrationLock());
    const auto installed = identifiedCollection->InstalledGames();
    std::int64_t totalSize = 0;
    ordered_json list = ordered_json::array();
    for (const game::InstalledGamePtr& entry : installed) {
        ordered_json names = ordered_json::array();
        for (const game::GamePtr& g : entry->Games) names.push_back(g->Name);
        // An installation without a known game is listed under its own name, so names is not left
        // empty. One with two games lists both.
        if (entry->Games.empty()) names.push_back(std::string(entry->Installation->Name()));
        ordered_json summary = ordered_json::object();
        summary["names"] = std::move(names);
        summary["identified"] = !entry->Games.empty();
        // Shared redistributables, save data: listed apart, never waiting to be defined.
        if (entry->Games.empty() && suggest::IsNotAGame(entry->Installation->Name())) summary["notAGame"] = true;
        summary["path"] = entry->Installation->Directory;
        summary["size"] = entry->Installation->Size;
        // A single game has a picture of its own; with none or several there is no one picture to
        // choose, so the placeholder address stands in.
        summary["iconURL"] = entry->Games.size() == 1 ? iconURL(*entry->Games.front()) : std::string("/icons/unknown");
        summary["iconRegion"] = regionJSON(0, 0, 0);
        if (entry->Games.size() == 1) {
            if (auto why = pictureUnavailable(*entry->Games.front())) summary["pictureUnavailable"] = std::move(*why);
        }
        // Added once for each installation, however many games it holds, so shared folders do not
        // count twice.
        totalSize += entry->Installation->Size;
        list.push_back(std::move(summary));
    }
    ordered_json answer = ordered_json::object();
    answer["count"] = installed.size();
    answer["size"] = totalSize;
    answer["installations"] = std::move(list);
    return jsonContent(answer, "installations");
}

// Gives the reason a picture is missing, or nothing. A recorded download failure matters just
// while the finished icon is not in the icon cache: once that is there, the icon can be shown
// without the source picture.
std::optional<std::string> httpHandler::pictureUnavailable(const game::Game& game) {
    auto record = imageCache->Unavailable(game.IconImageRegion.ImageID);
    if (!record || iconCache->Contains(game.IconImageRegion)) return std::nullopt;
    return std::move(record->why);
}

base::Result<AdminContent> httpHandler::retryPicture(std::string_view requestBody) {
    auto path = readInstallationPathBody(requestBody);
    if (!path) return base::fail("retryPicture couldn't parse {} ({})", byteList(requestBody), path.error());
    // Taken under the lock and used after it: the rest of the method needs this definition but not
    // the collection.
    game::GamePtr definition;
    {
        std::lock_guard lock(administrationLock());
        game::InstalledGamePtr installed = identifiedCollection->Get(*path);
        if (!installed) return base::fail("retryPicture couldn't find installation {}", *path);
        // With no game, or with several, it would be unclear whose picture to fetch, so the
        // request fails instead of choosing one.
        if (installed->Games.size() != 1) return base::fail("retryPicture found no single game for {}", *path);
        definition = installed->Games.front();
    }
    // The download may take long: the catalogue stays free meanwhile (the caches guard themselves).
    imageCache->Retry(definition->IconImageRegion.ImageID);
    webresource::Problem problem;
    auto icon = iconCache->FetchDecoded(definition->IconImageRegion, &problem);
    changed();
    ordered_json answer = ordered_json::object();
    answer["iconURL"] = iconURL(*definition);
    // A download that fails again is still a successful answer, with the reason as text. The text
    // is empty on success; otherwise it is the problem's own reason, or the icon's error message
    // when no reason was given.
    answer["pictureUnavailable"] = icon ? std::string() : problem.why.empty() ? icon.error().message() : problem.why;
    return jsonContent(answer, "retryPicture");
}

base::Result<AdminContent> httpHandler::games() {
    std::lock_guard lock(administrationLock());
    return jsonContent(userGamesJSON(identifiedCollection->UserGames()), "games");
}

// The body is a bare JSON string and not an object. Removal and the new list in the answer happen
// under one lock, so no other request can change the games between them.
base::Result<AdminContent> httpHandler::deleteGame(std::string_view requestBody) {
    auto identifierFile = readValue<std::string>(requestBody, "identifierFile");
    if (!identifierFile) return base::fail("deleteGame couldn't parse {} ({})", byteList(requestBody), identifierFile.error());
    std::lock_guard lock(administrationLock());
    if (auto removed = identifiedCollection->Remove(*identifierFile); !removed) {
        return base::fail("deleteGame couldn't remove game ({})", removed.error());
    }
    // Reached after a successful removal alone; a refused one returns above and reports no change.
    changed();
    return jsonContent(userGamesJSON(identifiedCollection->UserGames()), "games");
}

base::Result<AdminContent> httpHandler::installationGame(std::string_view requestBody) {
    auto path = readInstallationPathBody(requestBody);
    if (!path) return base::fail("installationGame couldn't parse {} ({})", byteList(requestBody), path.error());
    std::lock_guard lock(administrationLock());
    game::InstalledGamePtr installed = identifiedCollection->Get(*path);
    if (!installed) return base::fail("installationGame couldn't find installation {}", *path);
    const game::Installation& installation = *installed->Installation;

    ordered_json gameRecord = ordered_json::object();
    // Exactly one game fills the form with its definition. With none or several the form starts
    // blank, with the installation's name as the proposed one.
    if (installed->Games.size() == 1) {
        const game::Game& g = *installed->Games.front();
        gameRecord["builtin"] = g.Builtin;
        gameRecord["name"] = g.Name;
        gameRecord["executableFile"] = g.ExecutableFile;
        gameRecord["identifierFile"] = g.IdentifierFile;
        // The address the picture came from, which the user can edit and send back with the region
        // below; the lists send the /icons/ address instead.
        gameRecord["iconURL"] = g.IconURL;
        const icon::Region& region = g.IconImageRegion.Region;
        gameRecord["iconRegion"] = regionJSON(region.Left, region.Top, region.Size, region.Filled);
    } else {
        gameRecord["builtin"] = false;
        gameRecord["name"] = std::string(installation.Name());
        gameRecord["executableFile"] = "";
        gameRecord["identifierFile"] = "";
        gameRecord["iconURL"] = "";
        gameRecord["iconRegion"] = regionJSON(0, 0, 0);
    }
    ordered_json files = ordered_json::array();
    for (std::string_view file : installation.Files) files.push_back(file);
    ordered_json installationRecord = ordered_json::object();
    // The member is called names but holds one string here, while installations() sends a list
    // under that name.
    installationRecord["names"] = std::string(installation.Name());
    installationRecord["path"] = installation.Directory;
    installationRecord["size"] = installation.Size;
    installationRecord["files"] = std::move(files);
    ordered_json answer = ordered_json::object();
    answer["game"] = std::move(gameRecord);
    answer["installation"] = std::move(installationRecord);
    return jsonContent(answer, "installationGame");
}

// One route for both checking and saving an edit. The validation is reported in either case; with
// save set, the picture is fetched first, then the definition is stored under the lock. A failed
// save is part of a normal answer, so the panel can show it beside the fields.
base::Result<AdminContent> httpHandler::setInstallationGame(std::string_view requestBody) {
    auto update = readUpdate(requestBody);
    if (!update) return base::fail("setInstallationGame couldn't parse {} ({})", byteList(requestBody), update.error());
    const GameRecord& edit = update->game;
    // The picture is downloaded and identified before the lock is taken: a slow host holds this request alone,
    // never the catalogue (the caches guard themselves).
    std::optional<base::Result<std::string>> picture;
    // Leaves three cases for the save below: no value means no picture was asked for, a value may
    // hold the image's ID, or it may hold the download's error. A mere check downloads nothing,
    // and neither does an address of one character or none.
    if (update->save && edit.iconURL.size() > 1) picture = imageCache->GetID(edit.iconURL);
    std::lock_guard lock(administrationLock());
    auto validation = identifiedCollection->ValidateUpdate(edit.name, edit.executableFile, edit.identifierFile,
                                                           edit.iconURL, update->installationPath);
    if (!validation) return base::fail("setInstallationGame couldn't validate update ({})", validation.error());

    // Incomplete tells the panel that no save was tried. Once one is, the status becomes Error or
    // Complete.
    game::ValidationStatus saveStatus = game::ValidationStatus::Incomplete;
    std::string saveError;  // why a save failed, for the panel to show
    if (update->save) {
        std::string imageID;
        // Starts as true so that an edit without a picture is stored too, with an empty image ID.
        bool downloaded = true;
        if (picture) {
            if (*picture) {
                // The first star opens the optional, the second the result inside it.
                imageID = std::move(**picture);
            } else {
                downloaded = false;
                saveError = picture->error().message();
            }
        }
        // Error is set before the attempt, so both ways to fail, the download and the store, keep
        // it; a successful Store alone replaces it.
        saveStatus = game::ValidationStatus::Error;
        if (downloaded) {
            auto region = icon::NewImageRegion(
                imageID, {edit.iconRegion.left, edit.iconRegion.top, edit.iconRegion.size, edit.iconRegion.filled});
            auto definition = game::NewGame(edit.name, edit.executableFile, edit.identifierFile, std::move(region),
                                            edit.iconURL);
            // Store is called whatever the validation said and decides for itself. Its refusal
            // ends up in saveError, while the statuses below still come from the validation.
            if (auto stored = identifiedCollection->Store(std::move(definition), update->installationPath)) {
                saveStatus = game::ValidationStatus::Complete;
                changed();
            } else {
                saveError = stored.error().message();
            }
        }
    }

    ordered_json result = ordered_json::object();
    result["nameStatus"] = statusText(validation->nameStatus);
    result["executableStatus"] = statusText(validation->executableStatus);
    result["identifierStatus"] = statusText(validation->identifierStatus);
    result["identifierConflictFound"] = validation->conflictFound;
    result["identifierConflict"] = validation->conflictName;
    result["iconStatus"] = statusText(validation->iconStatus);
    result["saveStatus"] = statusText(saveStatus);
    if (!saveError.empty()) result["saveError"] = std::move(saveError);
    // Why a field is refused, where it is more than empty or missing.
    for (const auto& [member, problem] : {std::pair{"nameProblem", &validation->nameProblem},
                                          {"executableProblem", &validation->executableProblem},
                                          {"identifierProblem", &validation->identifierProblem}}) {
        if (!problem->empty()) result[member] = *problem;
    }
    return jsonContent(result, "setInstallationGame");
}

base::Result<AdminContent> httpHandler::icons(std::string_view path) {
    constexpr std::string_view prefix = "/icons/";
    // getResponse has checked the prefix, so this catches just "/icons/" with nothing after it.
    if (path.size() <= prefix.size()) return base::fail("icons received incomplete URL: {}", path);
    auto decoded = webhost::unescapePath(path.substr(prefix.size()));
    if (!decoded) return base::fail("icons couldn't decode url ({})", decoded.error());
    auto region = icon::ParseImageRegion(*decoded);
    if (!region) return base::fail("icons received a malformed ({})", region.error());
    auto icon = iconCache->Open(*region);
    if (!icon) return base::fail("icons couldn't get cached image ({})", icon.error());
    // A stored icon is sent from its file; a new one from its bytes.
    if (auto* file = std::get_if<base::OpenedFile>(&*icon)) return AdminContent{"", "image/*", std::move(*file)};
    return AdminContent{std::move(std::get<std::string>(*icon)), "image/*", std::nullopt};
}

base::Result<AdminContent> httpHandler::storePicture(std::string_view path) {
    // The request's path is decoded already: the reference as it stands, checked where it is resolved.
    const std::string_view reference = path.substr(storePicturesPath.size());
    // Needs the store system to be set, as the pointer is used without a check. The reading has
    // two levels: the result fails when the read goes wrong, and a success can still hold no
    // picture, which has its own message below.
    auto bytes = stores::ReadPicture(*storeSystem, reference);
    if (!bytes) return base::fail("storePictures couldn't read {} ({})", reference, bytes.error());
    if (!*bytes) return base::fail("storePictures found no picture at {}", reference);
    // Only a picture leaves: the bytes go out once they decode as one, with its format's type.
    auto picture = bitmap::Decode(**bytes);
    if (!picture) return base::fail("storePictures found no picture in {} ({})", reference, picture.error());
    // The original bytes are sent, not the decoded picture: decoding serves as the check and names
    // the format for the content type.
    return AdminContent{std::move(**bytes), "image/" + picture->format, std::nullopt};
}

base::Result<AdminContent> httpHandler::images(std::string_view requestBody) {
    auto query = readValue<std::string>(requestBody, "query");
    if (!query) return base::fail("images couldn't parse {} ({})", byteList(requestBody), query.error());
    auto found = imagesearch::Find(*query);
    // A failed backend fails the search only when no other backend found anything.
    if (found.error && found.URLs.empty()) return base::fail("images couldn't query images ({})", *found.error);
    ordered_json list = ordered_json::array();
    // Moving the addresses empties found, which is not used after this loop.
    for (std::string& url : found.URLs) list.push_back(std::move(url));
    return jsonContent(list, "images");
}

// The caller must hold administrationLock. It is not taken here because setDirectories calls this
// while holding it, and a second lock on the same thread would not be granted.
base::Result<AdminContent> httpHandler::settingsContent() {
    auto directories = settingsFile->getDirectories();
    if (!directories) return base::fail("getSettings couldn't get directories ({})", directories.error());
    ordered_json answer = ordered_json::object();
    answer["directories"] = *directories;
    answer["notes"] = identifiedCollection->collection().Notes();  // folders the last scan left out
    answer["foldersOfGames"] = foldersOfGamesJSON(*identifiedCollection, *directories);
    return jsonContent(answer, "getSettings");
}

base::Result<AdminContent> httpHandler::getSettings() {
    std::lock_guard lock(administrationLock());
    return settingsContent();
}

base::Result<AdminContent> httpHandler::setDirectories(std::string_view requestBody) {
    auto directories = readValue<std::vector<std::string>>(requestBody, "directories");
    // A null body reads as an empty list and goes on as one; an entry that is no string refuses
    // the whole request before anything is scanned.
    if (!directories) return base::fail("setDirectories couldn't parse {} ({})", byteList(requestBody), directories.error());
    std::lock_guard lock(administrationLock());
    // Scan the list as it will be read back before saving it. A folder it names that cannot be scanned refuses
    // the list (the user can mend the line); a game folder inside one that cannot be read is left out, noted.
    if (auto scanned = identifiedCollection->SetDirectories(storedDirectories(*directories),
                                                            game::ScanMode::RefuseNamedFolders);
        !scanned) {
        return base::fail("setDirectories couldn't set directories ({})", scanned.error());
    }
    changed();
    // Saving comes after the scan, so a list the scan refuses does not reach the settings file. If
    // the save itself fails, the collection is set back to the list still in the file; that scan's
    // result is ignored, since the save's error is the one to report.
    if (auto saved = settingsFile->setDirectories(*directories); !saved) {
        // The file keeps its list (saves replace it whole): so does the collection, as that list scanned before.
        if (auto previous = settingsFile->getDirectories()) (void)identifiedCollection->SetDirectories(*previous);
        return base::fail("setDirectories couldn't delete directory ({})", saved.error());
    }
    // Answers with the same content as getSettings, read back from the file under the lock still
    // held.
    return settingsContent();
}

base::Result<AdminContent> httpHandler::libraries() {
    // The stores' records are read without the lock: they are none of the catalogue's.
    const std::shared_ptr<const stores::Findings> found = storeFindings->get();
    // found keeps the findings alive for the whole method, even if the cache moves on to newer
    // ones meanwhile.
    const stores::Findings& findings = *found;
    std::vector<std::string> directories;
    {
        std::lock_guard lock(administrationLock());
        auto listed = settingsFile->getDirectories();
        if (!listed) return base::fail("libraries couldn't get directories ({})", listed.error());
        // The list is moved out so that the lock can end here: comparing it with the libraries
        // needs no more than this copy.
        directories = std::move(*listed);
    }
    ordered_json list = ordered_json::array();
    for (const stores::Library& library : findings.libraries) {
        ordered_json record = ordered_json::object();
        record["store"] = library.store;
        record["directory"] = library.directory;
        record["games"] = library.games;
        // Tells the panel which libraries are listed already and which could still be added.
        record["scanned"] = scansLibrary(directories, library.directory);
        list.push_back(std::move(record));
    }
    ordered_json answer = ordered_json::object();
    answer["libraries"] = std::move(list);
    answer["notes"] = findings.notes;
    return jsonContent(answer, "libraries");
}

// The findings are fetched before the lock, as in libraries(). Suggest compares them with the
// collection and therefore runs under it; the JSON is built afterwards from the handler's own
// list.
base::Result<AdminContent> httpHandler::suggestions() {
    const std::shared_ptr<const stores::Findings> findings = storeFindings->get();
    std::vector<suggest::Suggestion> suggested;
    {
        std::lock_guard lock(administrationLock());
        suggested = suggest::Suggest(*identifiedCollection, *findings, suggest::fileSystemSizes());
    }
    ordered_json list = ordered_json::array();
    for (const suggest::Suggestion& suggestion : suggested) {
        ordered_json record = ordered_json::object();
        record["path"] = suggestion.path;
        record["name"] = suggestion.name;
        record["executableFile"] = suggestion.executableFile;
        record["identifierFile"] = suggestion.identifierFile;
        record["iconURL"] = suggestion.iconURL;
        record["iconURLs"] = suggestion.iconURLs;
        // The real region goes with the source address here, in the form that setInstallationGame
        // accepts, so a suggestion can be sent back as an edit.
        record["iconRegion"] = regionJSON(suggestion.iconRegion.Left, suggestion.iconRegion.Top, suggestion.iconRegion.Size,
                                          suggestion.iconRegion.Filled);
        record["source"] = suggestion.source;
        record["executableFiles"] = suggestion.executableFiles;
        list.push_back(std::move(record));
    }
    return jsonContent(list, "suggestions");
}

}  // namespace marrowlume
