/*
 * Hashes an image file by loading all of it into memory and passing on the encoded bytes; read and
 * decoding failures get separate messages.
 */
#include "run.hpp"

#include "base/files.hpp"
#include "bitmap/compare.hpp"

namespace marrowlume {

base::Result<bitmap::Hash> hashImageFile(const std::string& path) {
    auto bytes = base::readFile(path);
    if (!bytes) return base::fail("hashImageFile couldn't read {} ({})", path, bytes.error());
    auto hash = bitmap::ComputeHashOfEncoded(*bytes);
    if (!hash) return base::fail("hashImageFile couldn't decode image ({})", hash.error());
    return hash;
}

}  // namespace marrowlume
