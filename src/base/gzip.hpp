#pragma once
// gzip streams through zlib: a decompressing reader with the format's integrity check.

#include <memory>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/io.hpp"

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

// Decompresses a whole gzip stream.
Result<std::string> gunzip(std::string_view compressed);

}  // namespace base
