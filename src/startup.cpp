/*
 * Prepares the picture and icon caches for a run, trims them to the games in use, serves the
 * administration panel, and turns icons into pixels for display. getImageURLs supplies the
 * addresses that openIconCache hands to the remote store. Above that store sit the picture cache,
 * then the cropping store, then the icon cache, so a request to the icon cache can pass down
 * through all of them. pruneCache, runAdmin and iconPixels work on the caches so opened.
 * refreshImageIDs stands apart: it builds a remote store of its own and writes new picture
 * identifiers into the database.
 */
#include "startup.hpp"

#include <algorithm>
#include <set>

#include "admin.hpp"
#include "base/path.hpp"
#include "bitmap/codec.hpp"
#include "bitmap/color.hpp"
#include "icon/croppedstore.hpp"
#include "launcher/list/render.hpp"
#include "run.hpp"
#include "storage/filestore.hpp"
#include "webhost/server.hpp"

namespace marrowlume {

using launcher::list::iconBytes;
using launcher::list::iconEdge;

// Works as far as it can: each removal's result is dropped, so one folder that cannot be cleaned
// does not keep the others from being tried.
void removeLeftTemporaries() {
    auto home = getHomeDirectory();
    if (!home) return;  // the start fails on it with its own words
    (void)base::removeLeftTemporaries(*home);
    for (const char* name : {"games.txt", "settings.txt"}) {
        // When games.txt or settings.txt is a link, its temporaries lie beside the link's target.
        // For a plain file this gives the home directory again, which the call above has already
        // handled, hence the comparison below.
        const std::string directory = base::replacementDirectory(base::joinPath(*home, name));
        if (directory != *home) (void)base::removeLeftTemporaries(directory, name);
    }
    for (const char* store : {"images", "icons"}) (void)base::removeLeftTemporaries(base::joinPath(*home, store));
}

// A picture whose games all lack an address still gets an entry, with an empty text. For three
// games sharing one picture with the addresses A, none and B, in that order, the entry goes from A
// to A to B.
std::map<std::string, std::string> getImageURLs(const game::Database& database) {
    std::map<std::string, std::string> urls;
    for (const game::GamePtr& g : database.All()) {
        // A definition that kept its icon without an address must not hide the address it came from.
        std::string& url = urls[g->IconImageRegion.ImageID];
        if (!g->IconURL.empty() || url.empty()) url = g->IconURL;
    }
    return urls;
}

base::Result<Caches> openIconCache(std::map<std::string, std::string> imageURLs) {
    auto home = getHomeDirectory();
    if (!home) return base::fail("openIconCache couldn't get home directory ({})", home.error());
    auto remote = webresource::NewRemoteStore(std::move(imageURLs));
    // Both elements exist before their addresses are given to NewStore. Growing the vector between
    // here and the erase below could move them and leave those pointers dangling.
    std::vector<std::string> notes(2);
    auto pictures = storage::NewStore(base::joinPath(*home, "images"), &notes[0]);
    if (!pictures) return base::fail("openIconCache couldn't open local image store ({})", pictures.error());
    auto imageCache = webresource::NewCache(remote, *pictures);
    // Addresses with a store's copy read it first; the service tells the cache of another PC's records.
    imageCache->setLocalPictures(storeCopies(stores::NewSystem()));
    // Crops come out 256 pixels wide and high, the size that iconPixels insists on.
    auto cropped = icon::NewCroppedStore(imageCache, 256);
    auto icons = storage::NewStore(base::joinPath(*home, "icons"), &notes[1]);
    if (!icons) return base::fail("openIconCache couldn't open local icon store ({})", icons.error());
    // A store that needed no mending leaves its note empty; what remains is what the console
    // shows.
    std::erase(notes, std::string());
    return Caches{icon::NewCache(cropped, *icons), imageCache, std::move(notes)};
}

// Starts from the stored icons, so a picture is considered here when some stored icon was cut from
// it. If a game uses another region of the same picture, the stale icon goes and the picture
// stays. The first real failure ends the pruning, with the earlier removals already done.
base::Status pruneCache(const icon::Cache& iconCache, webresource::Cache& imageCache, const game::Database& database) {
    std::set<std::string, std::less<>> usedPictures;
    std::set<std::string, std::less<>> usedRegions;
    for (const game::GamePtr& g : database.All()) {
        usedPictures.insert(g->IconImageRegion.ImageID);
        usedRegions.insert(g->IconImageRegion.Serialize());
    }
    auto icons = iconCache.StoredIcons();
    if (!icons) return base::fail("pruneCache couldn't get icon IDs ({})", icons.error());
    std::set<std::string> removedPictures;
    for (const icon::Cache::StoredIcon& icon : *icons) {
        const icon::ImageRegion& region = icon.region;
        // Two stale icons may share a picture: the first removes it, the second finds it gone. A picture already
        // gone (deleted by hand, or a run killed between the two removals) counts as removed.
        if (!usedPictures.contains(region.ImageID) && !removedPictures.contains(region.ImageID)) {
            // The picture goes before its icon because the icon's record is what leads here to the
            // picture. If the run ends between the two, the next pruning still finds the icon and
            // finishes the work; the other order would leave a picture that nothing points to.
            if (auto removed = imageCache.Remove(region.ImageID); !removed && imageCache.Contains(region.ImageID)) {
                return base::fail("pruneCache couldn't remove image ({})", removed.error());
            }
            removedPictures.insert(region.ImageID);
        }
        if (!usedRegions.contains(region.Serialize())) {
            if (auto removed = iconCache.RemoveStored(icon); !removed) {
                return base::fail("pruneCache couldn't remove icon ({})", removed.error());
            }
        }
    }
    return base::ok();
}

base::Result<AdminService> runAdmin(std::shared_ptr<game::IdentifiedCollection> identifiedCollection,
                                    std::shared_ptr<webresource::Cache> imageCache,
                                    std::shared_ptr<icon::Cache> iconCache, std::shared_ptr<settings> settings,
                                    std::function<void()> changed) {
    // NewAdmin takes the icon cache before the image cache, the reverse of this function's own
    // parameters.
    auto handler = NewAdmin(std::move(identifiedCollection), std::move(iconCache), std::move(imageCache),
                            std::move(settings), fmt::format("http://{}:{}", administrationHost, administrationPort));
    // Set before the server starts, so that no request can make a change while the callback is
    // still missing.
    handler->onChange(std::move(changed));
    std::vector<webhost::Host> hosts;
    // The lambda holds its own copy of the handler, which keeps the panel alive for as long as the
    // server holds the host entry.
    hosts.push_back({administrationHost, [handler](webhost::Response& response, const webhost::Request& request) {
                         handler->ServeHTTP(response, request);
                     }});
    auto server = std::make_unique<webhost::Server>(std::move(hosts), std::vector<webhost::Certificate>{},
                                                    std::vector<std::shared_ptr<webhost::DomainChallenge>>{});
    if (auto started = server->Start("127.0.0.1", administrationPort, 0); !started) {
        return base::fail("Serve couldn't start the server ({})", started.error());
    }
    return AdminService{std::move(server)};
}

base::Status iconPixels(const icon::Cache& iconCache, const game::InstalledGame& installation,
                        std::span<std::uint8_t> out, webresource::Problem* problem) {
    // Both checks come before the fetch, so a call that cannot succeed costs no download. Several
    // games may belong to one installation; the first one's icon stands for it.
    if (installation.Games.empty()) return base::failText("iconPixels found no game");
    if (out.size() < iconBytes) return base::failText("iconPixels has no room for the icon");
    auto decoded = iconCache.FetchDecoded(installation.Games.front()->IconImageRegion, problem);
    if (!decoded) return std::unexpected(decoded.error());
    // The loop below reads iconEdge rows of iconEdge samples without further checks, so an image
    // of another size, or one at odds with itself, has to stop here.
    if (!decoded->consistent() || decoded->width() != iconEdge || decoded->height() != iconEdge) {
        return base::fail("iconPixels found a {}x{} icon", decoded->width(), decoded->height());
    }
    const bitmap::RowConverter converter(decoded->model, decoded->palette);
    for (int y = 0; y < iconEdge; ++y) {
        // Rows are packed without padding, four bytes to a pixel: row 1 starts at byte 1024, and
        // row 255 at 261120 ends exactly at 262144.
        converter.convert(bitmap::rowSamples(*decoded, y), iconEdge, out.data() + std::size_t(y) * 4 * iconEdge);
    }
    return base::ok();
}

std::vector<std::uint8_t> iconPixels(const icon::Cache& iconCache, const game::InstalledGame& installation) {
    std::vector<std::uint8_t> pixels(iconBytes);
    // A failure can come after some rows are written, so the buffer is emptied rather than
    // returned half filled.
    if (!iconPixels(iconCache, installation, pixels)) pixels.clear();
    return pixels;
}

// Kinds that return nothing in the switch end at the general text below it. Statuses 404 and 410
// both mean that the picture is gone and share the wording of Missing, while 403 gives "Refused
// (403)".
std::string tileText(const webresource::Problem& problem) {
    using Kind = webresource::Problem::Kind;
    switch (problem.kind) {
        case Kind::None: break;
        case Kind::NoAddress: return "No picture address";
        case Kind::Unreachable: return "Download failed";
        case Kind::Refused:
            return problem.status == 404 || problem.status == 410 ? "Picture not found"
                                                                   : fmt::format("Refused ({})", problem.status);
        case Kind::NotAPicture: return "Not a picture";
        case Kind::WrongPicture: return "Wrong picture";
        case Kind::Missing: return "Picture not found";
    }
    return "No icon";
}

// Asks for the identifier of what the address serves now and builds a new definition around it.
// Names, files, address and the region within the picture are carried over, and oldGame stays as
// it was.
base::Result<game::Game> refreshImageID(const game::Game& oldGame, webresource::RemoteStore& imageStore) {
    auto id = imageStore.GetID(oldGame.IconURL);
    if (!id) return base::fail("refreshImageID couldn't get ID ({})", id.error());
    return game::NewGame(oldGame.Name, oldGame.ExecutableFile, oldGame.IdentifierFile,
                         icon::NewImageRegion(id->id, oldGame.IconImageRegion.Region), oldGame.IconURL);
}

base::Status refreshImageIDs(game::Database& database, std::FILE* out) {
    // Needs no address map, since refreshImageID passes each game's address itself.
    auto remote = webresource::NewRemoteStore({});
    remote->setLocalPictures(storeCopies(stores::NewSystem()));
    // A shadowed built-in definition is not in use (storing its refreshed copy would replace the user's), and a
    // definition without an address has nothing to refresh.
    std::vector<game::GamePtr> games;
    for (game::GamePtr& g : database.All()) {
        // FindGame returns the definition in force for the identifier file; comparing pointers
        // tells whether it is this very one. The list is complete before the first Store, so the
        // database is not changed while its games are being walked.
        if (!g->IconURL.empty() && database.FindGame(g->IdentifierFile) == g) games.push_back(std::move(g));
    }
    for (size_t number = 0; number < games.size(); ++number) {
        auto refreshed = refreshImageID(*games[number], *remote);
        // The first failure ends the whole refresh; games handled before it have already been
        // stored with their new identifiers.
        if (!refreshed) return base::fail("refreshImageIDs couldn't refresh game image ({})", refreshed.error());
        if (auto stored = database.Store(std::move(*refreshed)); !stored) {
            return base::fail("refreshImageIDs couldn't update database ({})", stored.error());
        }
        fmt::print(out, "{} of {}\n", number, games.size());
        // Shows the progress at once even when the output is a pipe or a file, which would
        // otherwise be buffered.
        std::fflush(out);
    }
    return base::ok();
}

}  // namespace marrowlume
