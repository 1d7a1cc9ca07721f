#pragma once
// The administration API: the panel's page and script, and the JSON routes behind it.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/files.hpp"
#include "game/identity.hpp"
#include "icon/cache.hpp"
#include "settings.hpp"
#include "stores/finder.hpp"
#include "webresource/cache.hpp"

namespace webhost {
class Response;
struct Request;
}  // namespace webhost

namespace marrowlume {

// Keeps the users of the catalogue and the settings apart: held for the whole work of every route that uses
// them, and by start-up while it takes the launcher's list.
std::mutex& administrationLock();

struct AdminContent {
    std::string content;
    std::string contentType;
    // When set, the content is this file's instead.
    std::optional<base::OpenedFile> file{};
};

class httpHandler {
public:
    httpHandler(std::shared_ptr<game::IdentifiedCollection> collection, std::shared_ptr<icon::Cache> iconCache,
                std::shared_ptr<webresource::Cache> imageCache, std::shared_ptr<settings> settings,
                std::string panelOrigin);

    void ServeHTTP(webhost::Response& response, const webhost::Request& request);
    base::Result<AdminContent> getResponse(std::string_view path, std::string_view requestBody);

    base::Result<AdminContent> installations();
    base::Result<AdminContent> games();
    base::Result<AdminContent> deleteGame(std::string_view requestBody);
    base::Result<AdminContent> installationGame(std::string_view requestBody);
    base::Result<AdminContent> setInstallationGame(std::string_view requestBody);
    base::Result<AdminContent> icons(std::string_view path);
    base::Result<AdminContent> images(std::string_view requestBody);
    base::Result<AdminContent> getSettings();
    base::Result<AdminContent> setDirectories(std::string_view requestBody);
    // Forgets that the picture of an installation's game could not be had and tries again at once.
    base::Result<AdminContent> retryPicture(std::string_view requestBody);
    base::Result<AdminContent> libraries();
    base::Result<AdminContent> suggestions();
    // A picture that a store keeps on this PC, by its reference (stores/pictures.hpp), sent only if it decodes.
    base::Result<AdminContent> storePicture(std::string_view path);

    // The PC whose store records "/libraries" and "/suggestions" read, and whose stores' pictures the picture
    // addresses name: this platform's own unless set (before the first request).
    void setStoreSystem(std::shared_ptr<const stores::System> system);
    // Called after every change the panel makes to the catalogue or to a picture (set before the first request),
    // so that the running grid follows.
    void onChange(std::function<void()> observer) { changeObserver = std::move(observer); }

private:
    // Why the game's picture is unavailable, while its icon is not stored and a failed download is on record.
    std::optional<std::string> pictureUnavailable(const game::Game& game);
    base::Result<AdminContent> settingsContent();
    void changed() const {
        if (changeObserver) changeObserver();
    }

    std::shared_ptr<game::IdentifiedCollection> identifiedCollection;
    std::shared_ptr<webresource::Cache> imageCache;
    std::shared_ptr<icon::Cache> iconCache;
    std::shared_ptr<marrowlume::settings> settingsFile;
    std::string panelOrigin;  // "http://" + host + ":" + port: the only origin allowed to drive the API
    std::shared_ptr<const stores::System> storeSystem = stores::NewSystem();
    // What the store records say, shared by the screens while the records stay as they were.
    std::shared_ptr<stores::FindingsCache> storeFindings = std::make_shared<stores::FindingsCache>(storeSystem);
    std::function<void()> changeObserver;
};

// `panelOrigin` is the panel's own origin, e.g. "http://localhost:1122".
std::shared_ptr<httpHandler> NewAdmin(std::shared_ptr<game::IdentifiedCollection> collection,
                                      std::shared_ptr<icon::Cache> iconCache,
                                      std::shared_ptr<webresource::Cache> imageCache,
                                      std::shared_ptr<settings> settings, std::string panelOrigin);

// The copies of pictures that the stores keep on `system`, for the picture cache.
webresource::LocalPictures storeCopies(std::shared_ptr<const stores::System> system);

// The icon address of a game: "/icons/" and the text form of its image region.
std::string iconURL(const game::Game& game);

// The build's UTC time stamp as a JSON string, e.g. "2018-03-24T03:18:56Z" with its quotes.
std::string_view version();

}  // namespace marrowlume
