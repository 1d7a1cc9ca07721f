#pragma once
// gzip streams through zlib: a decompressing reader with the format's integrity check.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/io.hpp"
#include "base/limits.hpp"

namespace base {

class GzipReader final : public Reader {
public:
    // Reads and checks the stream's header; the errors are zlib's words.
    static Result<std::unique_ptr<GzipReader>> open(std::string_view compressed);
    ~GzipReader() override;
    Result<size_t> read(char* buffer, size_t size) override;
    Status close();

private:
    explicit GzipReader(std::string_view compressed);
    struct State;
    std::unique_ptr<State> state_;
};

// Decompresses a whole gzip stream of at most `maximumSize` bytes; a larger one fails as too large, having
// cost no more than that.
Result<std::string> gunzip(std::string_view compressed, std::uint64_t maximumSize = limits::inflatedBytes);

}  // namespace base
