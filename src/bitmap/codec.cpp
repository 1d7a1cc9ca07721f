/*
 * Recognises a picture's format from its first bytes and passes it to the matching platform
 * decoder, and encodes RGBA pictures once their size and buffer have been checked. It also holds
 * what the platform decoders share: checkSize judges the dimensions, admit adds a wait for a turn
 * when the picture is large, and samplePicture wraps the decoded samples. A turn travels as a
 * shared pointer, so the place is given back when its last holder lets go.
 */
#include "bitmap/codec.hpp"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <new>

#include "base/limits.hpp"

#include "bitmap/codec_platform.hpp"
#include "bitmap/palette.hpp"
#include "bitmap/pixels.hpp"

namespace bitmap {
namespace {

constexpr int jpegQuality = 80;

bool startsWith(std::string_view bytes, std::string_view magic) {
    return bytes.size() >= magic.size() && bytes.substr(0, magic.size()) == magic;
}

// Takes both GIF87a and GIF89a; the version digit at index 4 is not looked at.
bool isGIF(std::string_view bytes) { return bytes.size() >= 6 && bytes.substr(0, 4) == "GIF8" && bytes[5] == 'a'; }

// A RIFF container of the WebP form: "RIFF", the size, "WEBP".
bool isWEBP(std::string_view bytes) { return bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WEBP"; }

// Decides whether a PNG can be written without alpha. It steps by the stride, so any padding after
// a row is not examined.
bool opaque(const RGBAPicture& picture) {
    const int width = picture.bounds.width();
    for (int y = 0; y < picture.bounds.height(); ++y) {
        const std::uint8_t* p = picture.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(picture.stride);
        for (int x = 0; x < width; ++x) {
            if (p[4 * x + 3] != 0xff) return false;
        }
    }
    return true;
}

// Rows without gaps: RGB (the colour bytes as they are, so transparency shows as black), or RGBA with the colour
// divided by alpha. A colour above its alpha (the scaler filters the channels separately) saturates at 255.
std::vector<std::uint8_t> rows(const RGBAPicture& picture, int channels) {
    const int width = picture.bounds.width();
    const int height = picture.bounds.height();
    std::vector<std::uint8_t> samples(static_cast<size_t>(width) * static_cast<size_t>(height) * channels);
    std::uint8_t* q = samples.data();
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* p = picture.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(picture.stride);
        for (int x = 0; x < width; ++x, p += 4, q += channels) {
            if (channels == 3) {
                std::copy_n(p, 3, q);
                continue;
            }
            const std::uint32_t a = p[3];
            // Full alpha needs no division and zero alpha allows none; a fully transparent pixel
            // gets its colour cleared to black.
            if (a == 0xff || a == 0) {
                std::copy_n(p, 4, q);
                if (a == 0) std::fill_n(q, 3, 0);
                continue;
            }
            for (int c = 0; c < 3; ++c) {
                // Works in 16 bits: colour 64 at alpha 128 gives 16448 * 65535 / 32896 = 32767,
                // and the high byte is 127. The largest product, 65535 * 65535, still fits in 32
                // unsigned bits. Colour 200 at alpha 100 gives 511, which the next line cuts to
                // 255.
                const std::uint32_t straight = p[c] * 257u * 0xffff / (a * 257u);
                q[c] = static_cast<std::uint8_t>(std::min<std::uint32_t>(straight >> 8, 0xff));
            }
            q[3] = static_cast<std::uint8_t>(a);
        }
    }
    return samples;
}

}  // namespace

base::Result<Picture> Decode(std::string_view bytes) {
    // The pixel buffers are vectors, so running out of memory arrives as an exception; it becomes
    // an ordinary error here.
    try {
        // This failure stays the result when no signature below matches.
        base::Result<Picture> picture = base::fail("image: unknown format");
        std::string format;
        if (startsWith(bytes, "\x89PNG\r\n\x1a\n")) {
            picture = platform::decodePNG(bytes);
            format = "png";
        } else if (startsWith(bytes, "\xff\xd8")) {
            picture = platform::decodeJPEG(bytes);
            format = "jpeg";
        } else if (isGIF(bytes)) {
            picture = platform::decodeGIF(bytes);
            format = "gif";
        } else if (isWEBP(bytes)) {
            picture = platform::decodeWEBP(bytes);
            format = "webp";
        }
        if (picture) picture->format = std::move(format);
        return picture;
    } catch (const std::bad_alloc&) {
        return base::fail("image: out of memory");
    }
}

base::Result<std::string> Encode(const RGBAPicture& picture, std::string_view format) {
    if (format != "png" && format != "jpeg" && format != "gif")
        return base::fail("Encode found unknown format: {}", format);
    const int width = picture.bounds.width();
    const int height = picture.bounds.height();
    if (picture.bounds.empty()) return base::fail("{}: invalid image size: {}x{}", format, width, height);
    if (!allowedSize(width, height)) return base::fail("{}: image is too large ({}x{})", format, width, height);
    // Has to come before opaque and rows, which walk the pixels through raw pointers without
    // checking the buffer's end.
    if (!holdsRows(picture.pixels.size(), picture.bounds, picture.stride, 4)) {
        return base::fail("{}: pixel buffer too small for {}x{}", format, width, height);
    }
    try {
        if (format == "png") {
            const int channels = opaque(picture) ? 3 : 4;
            return platform::encodePNG(width, height, channels, rows(picture, channels));
        }
        if (format == "jpeg") return platform::encodeJPEG(width, height, rows(picture, 3), jpegQuality);
        const auto& palette = plan9Palette();
        return platform::encodeGIF(width, height, ditherFloydSteinberg(picture, palette), palette);
    } catch (const std::bad_alloc&) {
        return base::fail("{}: out of memory", format);
    }
}

namespace platform {

namespace {

// The turns among large pictures. A thread that holds one already decodes its next picture without waiting, so
// it never waits for itself; a turn may be given back by whichever thread drops the picture's last copy.
class turns {
public:
    // Whether the caller took one of the turns (false when its thread already held one).
    bool take(std::thread::id thread) {
        std::unique_lock lock(mutex_);
        // Creates a zero count for a new thread. The reference stays good during the wait below,
        // since a std::map does not move its entries when others are added or erased.
        int& held = holders_[thread];
        const bool waits = held == 0;
        // Only a thread's first hold waits and counts against the limit; further ones just raise
        // its own count.
        if (waits) {
            available_.wait(lock, [&] { return taken_ < base::limits::picturesDecodedAtOnce; });
            ++taken_;
        }
        ++holders_[thread];
        return waits;
    }
    void give(std::thread::id thread, bool took) {
        {
            std::lock_guard lock(mutex_);
            // The id is that of the thread that took the turn, not of the caller. Entries are
            // erased at zero so that finished threads do not pile up in the map.
            if (auto held = holders_.find(thread); held != holders_.end() && --held->second == 0) holders_.erase(held);
            if (took) --taken_;
        }
        // Notified after the lock is released, so the woken thread does not run straight into it.
        // One place was freed, so one waiter is enough.
        if (took) available_.notify_one();
    }

private:
    std::mutex mutex_;
    std::condition_variable available_;
    std::ptrdiff_t taken_ = 0;
    std::map<std::thread::id, int> holders_;
};

turns& pictureTurns() {
    static turns* all = new turns;  // lives as long as the process: pictures may go on other threads at its end
    return *all;
}

class turn {
public:
    // took_ is initialised from thread_, so thread_ must stay declared first. The constructor
    // blocks while no turn is free.
    turn() : thread_(std::this_thread::get_id()), took_(pictureTurns().take(thread_)) {}
    ~turn() { pictureTurns().give(thread_, took_); }
    // A copy would give the same turn back twice.
    turn(const turn&) = delete;
    turn& operator=(const turn&) = delete;

private:
    std::thread::id thread_;
    bool took_;
};

}  // namespace

base::Status checkSize(std::int64_t width, std::int64_t height, int bytesPerPixel) {
    // Formed before the sides are checked, so callers must pass sides whose product fits in 64
    // bits; two values up to INT32_MAX do.
    const std::int64_t pixels = width * height;
    // Rounds to the nearest million for the messages: 64,400,000 shows as 64 and 64,500,000 as 65.
    constexpr auto megapixels = [](std::int64_t count) { return (count + 500'000) / 1'000'000; };
    if (width > MaxDimension || height > MaxDimension) {
        return base::tooLarge("the picture is {}x{} pixels, more than the {} pixels a side may have", width, height,
                              MaxDimension);
    }
    if (width < 0 || height < 0 || pixels > base::limits::picturePixels) {
        return base::tooLarge("the picture is {}x{} pixels ({} megapixels), more than the {} megapixels a picture may have",
                              width, height, megapixels(pixels), megapixels(base::limits::picturePixels));
    }
    // 64,000,000 pixels of 4 bytes come to exactly 256,000,000 and pass; the same count at 8 bytes
    // is refused.
    if (pixels * bytesPerPixel > base::limits::pictureBytes) {
        return base::tooLarge("the picture is {}x{} pixels of {} bytes each ({} MB decoded), more than the {} MB a picture may take",
                              width, height, bytesPerPixel, pixels * bytesPerPixel / 1'000'000,
                              base::limits::pictureBytes / 1'000'000);
    }
    return base::ok();
}

// Checks the size first, so a refused picture never waits. A small picture succeeds with an empty
// pointer, which means admitted without a turn and is not an error. For a larger one the call may
// block until another picture's turn is given back; the caller must keep the pointer for as long
// as the picture's memory should count.
base::Result<std::shared_ptr<const void>> admit(std::int64_t width, std::int64_t height, int bytesPerPixel) {
    if (auto checked = checkSize(width, height, bytesPerPixel); !checked) return std::unexpected(checked.error());
    if (width * height <= base::limits::smallPicturePixels) return std::shared_ptr<const void>();
    return std::shared_ptr<const void>(std::make_shared<turn>());
}

// Takes over samples packed without gaps between rows, as the stride below assumes. RGBA and Gray
// go through their own picture types, the other models share the vector directly. The palette and
// the turn are left for the caller to add.
Picture samplePicture(ColorModel model, int width, int height, std::vector<std::uint8_t>&& samples) {
    Picture picture;
    picture.model = model;
    picture.bounds = {0, 0, width, height};
    picture.stride = width * bytesPerPixel(model);
    if (model == ColorModel::RGBA) {
        auto rgba = std::make_shared<RGBAPicture>();
        rgba->bounds = picture.bounds;
        rgba->stride = picture.stride;
        rgba->pixels = std::move(samples);
        return Picture::fromRGBA(std::move(rgba));
    }
    if (model == ColorModel::Gray) {
        auto gray = std::make_shared<GrayPicture>();
        gray->bounds = picture.bounds;
        gray->stride = picture.stride;
        gray->pixels = std::move(samples);
        return Picture::fromGray(std::move(gray));
    }
    picture.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(samples));
    return picture;
}

}  // namespace platform

}  // namespace bitmap
