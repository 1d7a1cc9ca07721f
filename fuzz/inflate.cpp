// The inflate limit: the first two bytes are the limit (little-endian), the rest a gzip stream. A stream that
// inflates within the limit gives all of it; one that inflates past it fails as too large, having given nothing;
// a broken one fails as broken. The inputs are small (a few kilobytes inflate to at most a few megabytes), so the
// whole stream is inflated again without a limit to check the answer.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/gzip.hpp"

namespace {

[[noreturn]] void fault(const char* what) {
    std::fprintf(stderr, "inflate: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint64_t limit = data[0] | std::uint64_t{data[1]} << 8;
    const std::string_view stream(reinterpret_cast<const char*>(data) + 2, size - 2);
    const auto bounded = base::gunzip(stream, limit);
    const auto whole = base::gunzip(stream, std::uint64_t{1} << 30);
    if (bounded) {
        if (bounded->size() > limit) fault("more than the limit came out");
        if (!whole || *whole != *bounded) fault("within the limit, but not the whole stream");
    } else if (bounded.error().isTooLarge()) {
        if (whole && whole->size() <= limit) fault("refused as too large, yet it fits");
    } else if (whole) {
        fault("refused as broken, yet it inflates whole");
    }
    return 0;
}
