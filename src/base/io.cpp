/*
 * Serves bytes from memory and splits a byte stream into lines. The line reader keeps unread bytes
 * between two offsets in one buffer, hands out views into it, and refills it when no line feed is
 * left there. A line is therefore valid only until the next advance.
 */
#include "base/io.hpp"

#include <algorithm>
#include <cstring>

namespace base {

Result<size_t> StringReader::read(char* buffer, size_t size) {
    const size_t n = std::min(size, data_.size());
    std::memcpy(buffer, data_.data(), n);
    data_.remove_prefix(n);
    return n;
}

LineReader::LineReader(Reader& reader, size_t maximumLineSize)
    : reader_(reader), maximum_(maximumLineSize), buffer_(std::min<size_t>(maximumLineSize, 4096), '\0') {}

// Makes room first by moving unread bytes to the front, then by doubling: 4096, 8192, up to the
// maximum. The read needs free space, because a request for 0 bytes would look like the end.
bool LineReader::fill() {
    if (start_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
        end_ -= start_;
        start_ = 0;
    }
    if (end_ == buffer_.size()) {
        if (buffer_.size() >= maximum_) {
            error_ = Error("token too long");
            return false;
        }
        buffer_.resize(std::min(maximum_, buffer_.size() * 2));
    }
    auto n = reader_.read(buffer_.data() + end_, buffer_.size() - end_);
    if (!n) {
        error_ = n.error();
        return false;
    }
    if (*n == 0) eof_ = true;
    end_ += *n;
    return true;
}

bool LineReader::next() {
    if (done_) return false;
    for (;;) {
        const char* begin = buffer_.data() + start_;
        const void* newline = std::memchr(begin, '\n', end_ - start_);
        if (newline != nullptr) {
            // For "a\r\n" the length is 2, the line is "a", and `start_` moves by 3.
            size_t length = static_cast<const char*>(newline) - begin;
            line_ = std::string_view(begin, length);
            if (!line_.empty() && line_.back() == '\r') line_.remove_suffix(1);
            start_ += length + 1;
            return true;
        }
        if (eof_) {
            done_ = true;
            // A last line without a line feed still counts; an empty remainder does not.
            if (end_ == start_) return false;
            line_ = std::string_view(begin, end_ - start_);
            if (!line_.empty() && line_.back() == '\r') line_.remove_suffix(1);
            start_ = end_;
            return true;
        }
        if (!fill()) {
            done_ = true;
            return false;
        }
    }
}

}  // namespace base
