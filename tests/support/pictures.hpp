#pragma once
// Small pictures for tests, made in memory and encoded with the program's own encoders.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "bitmap/codec.hpp"
#include "bitmap/picture.hpp"

namespace testsupport {

// An opaque picture whose pixel (x, y) has the grey level level(x, y).
inline bitmap::RGBAPicture greyPicture(int width, int height, const std::function<int(int, int)>& level) {
    bitmap::RGBAPicture picture = bitmap::RGBAPicture::make(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* pixel = picture.pixels.data() + y * picture.stride + x * 4;
            pixel[0] = pixel[1] = pixel[2] = static_cast<std::uint8_t>(level(x, y));
            pixel[3] = 255;
        }
    }
    return picture;
}

// The picture encoded as "png", "jpeg" or "gif"; fails the test on an encoder error.
inline std::string encodePicture(const bitmap::RGBAPicture& picture, std::string_view format) {
    auto encoded = bitmap::Encode(picture, format);
    EXPECT_TRUE(encoded.has_value()) << encoded.error().message();
    return encoded ? *encoded : std::string();
}

inline bitmap::Picture pictureOf(bitmap::RGBAPicture picture) {
    return bitmap::Picture::fromRGBA(std::make_shared<const bitmap::RGBAPicture>(std::move(picture)));
}

}  // namespace testsupport
