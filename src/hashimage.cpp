#include "run.hpp"

#include "base/files.hpp"
#include "bitmap/codec.hpp"

namespace marrowlume {

base::Result<bitmap::Hash> hashImageFile(const std::string& path) {
    auto bytes = base::readFile(path);
    if (!bytes) return base::fail("hashImageFile couldn't read {} ({})", path, bytes.error());
    auto picture = bitmap::Decode(*bytes);
    if (!picture) return base::fail("hashImageFile couldn't decode image ({})", picture.error());
    return bitmap::ComputeHash(*picture);
}

}  // namespace marrowlume
