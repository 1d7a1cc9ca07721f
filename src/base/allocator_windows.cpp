// The Windows heap keeps freed blocks for reuse by itself.
#include "base/allocator.hpp"

namespace base {

void keepFreedMemoryForReuse() {}

}  // namespace base
