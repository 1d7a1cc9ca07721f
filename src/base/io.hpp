#pragma once
// Byte streams: a reader that fills buffers and a writer that takes texts, each able to fail.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace base {

class Reader {
public:
    virtual ~Reader() = default;
    // Reads up to `size` bytes; 0 means the end of the stream.
    virtual Result<size_t> read(char* buffer, size_t size) = 0;
};

class Writer {
public:
    virtual ~Writer() = default;
    virtual Status write(std::string_view data) = 0;
};

class StringReader final : public Reader {
public:
    explicit StringReader(std::string_view data) : data_(data) {}
    Result<size_t> read(char* buffer, size_t size) override;

private:
    std::string_view data_;
};

class StringWriter final : public Writer {
public:
    Status write(std::string_view data) override {
        text.append(data);
        return ok();
    }
    std::string text;
};

// The longest line, line end included, that a LineReader takes by default.
inline constexpr size_t defaultMaximumLineSize = 65536;

// Splits a stream into lines at line feeds, dropping one carriage return at each line's end.
// A line with its line end must fit in `maximumLineSize` bytes.
class LineReader {
public:
    explicit LineReader(Reader& reader, size_t maximumLineSize = defaultMaximumLineSize);
    // Advances to the next line; false at the end of the stream or on failure (see error()).
    bool next();
    std::string_view line() const { return line_; }
    const std::optional<Error>& error() const { return error_; }

private:
    bool fill();

    Reader& reader_;
    size_t maximum_;
    std::string buffer_;
    size_t start_ = 0;
    size_t end_ = 0;
    bool eof_ = false;
    bool done_ = false;
    std::string_view line_;
    std::optional<Error> error_;
};

}  // namespace base
