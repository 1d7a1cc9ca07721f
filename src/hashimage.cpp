#include "run.hpp"

namespace marrowlume {

base::Result<bitmap::Hash> hashImageFile(const std::string& path) {
    (void)path;
    return base::fail("hashImageFile couldn't decode image ({})", "no picture decoder in this build");
}

}  // namespace marrowlume
