#pragma once
// The pictures that the stores keep on this PC, and the references that name them in picture addresses
// (webresource/address.hpp). A reference names a file relative to one of the stores' own picture folders and
// resolves inside that folder or not at all; nothing else of the PC can be named:
//   steam/librarycache/<path>     <Steam>/appcache/librarycache/<path>
//   steam/grid/<account>/<file>   <Steam>/userdata/<account>/config/grid/<file>
//   gog/webcache/<path>           <ProgramData>/GOG.com/Galaxy/webcache/<path>
//   xbox/<drive>/<path>           <drive>:/<path>, a file inside a game's folder in a folder that the drive's
//                                 .GamingRoot lists
// The folders' own links (a library cache moved to another drive, say) are followed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "stores/system.hpp"

namespace stores {

// The file that a reference names on this system, or why it names none.
base::Result<std::string> PicturePath(const System& system, std::string_view reference);
// Its bytes; nothing when it is not there.
base::Result<std::optional<std::string>> ReadPicture(const System& system, std::string_view reference);

// The references of files that the finder found.
std::string steamCacheReference(std::string_view relative);
std::string steamGridReference(std::string_view account, std::string_view file);
std::string gogCacheReference(std::string_view relative);
std::string xboxReference(char drive, std::string_view relative);

// A relative path of plain names, which means the same file on every system: no empty, "." or ".." element, no
// drive, data stream or device name, no character that Windows refuses or drops.
bool plainRelative(std::string_view path);

}  // namespace stores
