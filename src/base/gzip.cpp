/*
 * Inflates gzip data held in memory, piece by piece through a reader or whole into a string with a
 * size cap. GzipReader::open checks the fixed header bytes and sets up zlib, read then continues
 * the same z_stream from call to call, and gunzip loops on read until it returns 0. The reader
 * keeps a view of the caller's bytes, not a copy, so they must outlive it.
 */
#include "base/gzip.hpp"

#include <zlib.h>

namespace base {

struct GzipReader::State {
    z_stream stream{};
    bool initialised = false;
    bool finished = false;
    std::string_view input;
};

GzipReader::GzipReader(std::string_view compressed) : state_(std::make_unique<State>()) { state_->input = compressed; }

GzipReader::~GzipReader() {
    // open also drops a reader whose inflateInit2 failed; there is no zlib state to end then.
    if (state_->initialised) inflateEnd(&state_->stream);
}

Result<std::unique_ptr<GzipReader>> GzipReader::open(std::string_view compressed) {
    if (compressed.empty()) return failText("EOF");
    if (compressed.size() < 10) return failText("unexpected EOF");
    if (static_cast<unsigned char>(compressed[0]) != 0x1f || static_cast<unsigned char>(compressed[1]) != 0x8b ||
        compressed[2] != 8) {
        return failText("gzip: invalid header");
    }
    std::unique_ptr<GzipReader> reader(new GzipReader(compressed));
    State& s = *reader->state_;
    // Adding 16 to the window bits makes zlib expect a gzip wrapper and check its trailer.
    if (inflateInit2(&s.stream, 16 + MAX_WBITS) != Z_OK) return failText("gzip: cannot initialise decompressor");
    s.initialised = true;
    s.stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    s.stream.avail_in = static_cast<uInt>(compressed.size());
    return reader;
}

Result<size_t> GzipReader::read(char* buffer, size_t size) {
    State& s = *state_;
    if (s.finished || size == 0) return size_t{0};
    s.stream.next_out = reinterpret_cast<Bytef*>(buffer);
    s.stream.avail_out = static_cast<uInt>(size);
    // Goes round until a byte comes out, because returning 0 would tell the caller that the stream
    // has ended; an empty member, for one, gives no output.
    while (s.stream.avail_out == size) {
        const int rc = inflate(&s.stream, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) {
            // Another member may follow.
            if (s.stream.avail_in == 0) {
                s.finished = true;
                break;
            }
            // The reset keeps the input position, so the next member starts where this one ended.
            if (inflateReset(&s.stream) != Z_OK) return failText("gzip: invalid header");
            continue;
        }
        if (rc == Z_BUF_ERROR && s.stream.avail_in == 0) return failText("unexpected EOF");
        if (rc != Z_OK) {
            if (rc == Z_DATA_ERROR && s.stream.msg != nullptr &&
                std::string_view(s.stream.msg) == "incorrect data check") {
                return failText("gzip: invalid checksum");
            }
            return failText(std::string("gzip: ") + (s.stream.msg != nullptr ? s.stream.msg : "invalid data"));
        }
    }
    return size - s.stream.avail_out;
}

Status GzipReader::close() { return ok(); }

Result<std::string> gunzip(std::string_view compressed, std::uint64_t maximumSize) {
    auto reader = GzipReader::open(compressed);
    if (!reader) return std::unexpected(reader.error());
    std::string out;
    char buffer[16384];
    for (;;) {
        auto n = (*reader)->read(buffer, sizeof buffer);
        if (!n) return std::unexpected(n.error());
        if (*n == 0) break;
        // Written as a subtraction because out never exceeds the maximum, so it cannot wrap.
        if (*n > maximumSize - out.size()) {
            return tooLarge("it inflates to more than {}", limits::sizeText(maximumSize));
        }
        out.append(buffer, *n);
    }
    return out;
}

}  // namespace base
