/*
 * Runs line splitting and gzip decompression on short strings held in memory. Bytes go from a
 * Reader into a LineReader, and a helper drains that into a vector which the tests compare whole.
 * The drain loop ends the same way at end of input and on failure, so reader.error() tells the two
 * apart afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/gzip.hpp"
#include "base/io.hpp"

namespace {

// Hands out the data a few bytes at a time, as a slow stream would.
class TrickleReader final : public base::Reader {
public:
    explicit TrickleReader(std::string data) : data_(std::move(data)) {}
    base::Result<size_t> read(char* buffer, size_t size) override {
        // The third limit makes the first test's input arrive as "a\r\n", "b\n\n", "c\r\r",
        // "\nla", "st\r", given a buffer of three bytes or more, so one line ending straddles two
        // reads. At the end the count is 0.
        const size_t n = std::min({size, data_.size() - offset_, size_t{3}});
        std::copy_n(data_.data() + offset_, n, buffer);
        offset_ += n;
        return n;
    }

private:
    std::string data_;
    size_t offset_ = 0;
};

std::vector<std::string> lines(base::LineReader& reader) {
    std::vector<std::string> result;
    while (reader.next()) result.emplace_back(reader.line());
    return result;
}

TEST(LineReader, SplitsAtLineFeedsAndDropsOneCarriageReturn) {
    TrickleReader input("a\r\nb\n\nc\r\r\nlast\r");
    base::LineReader reader(input);
    EXPECT_EQ(lines(reader), (std::vector<std::string>{"a", "b", "", "c\r", "last"}));
    EXPECT_FALSE(reader.error());
}

TEST(LineReader, FinalLineFeedGivesNoExtraLine) {
    base::StringReader input("x\n");
    base::LineReader reader(input);
    EXPECT_EQ(lines(reader), (std::vector<std::string>{"x"}));
}

TEST(LineReader, LineWithItsEndMustFitTheLimit) {
    const std::string fits(15, 'a');
    const std::string twoLines = fits + "\n" + fits;
    base::StringReader ok(twoLines);
    base::LineReader reader(ok, 16);
    EXPECT_EQ(lines(reader).size(), 2u);
    EXPECT_FALSE(reader.error());

    // Sixteen letters and the line feed make 17 bytes, one over the limit; fifteen and a line feed
    // just fit.
    const std::string withLongLine = "short\n" + std::string(16, 'b') + "\nmore\n";
    base::StringReader tooLong(withLongLine);
    base::LineReader failing(tooLong, 16);
    EXPECT_EQ(lines(failing), (std::vector<std::string>{"short"}));
    ASSERT_TRUE(failing.error());
    EXPECT_EQ(failing.error()->message(), "token too long");
}

TEST(Gzip, DetectsDamageAndTruncation) {
    // gzip of "hello\n" made by the gzip tool.
    const std::string good("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xcb\x48\xcd\xc9\xc9\xe7\x02\x00\x20\x30\x3a\x36\x06\x00\x00\x00",
                           26);
    auto text = base::gunzip(good);
    ASSERT_TRUE(text) << text.error().message();
    EXPECT_EQ(*text, "hello\n");

    std::string badChecksum = good;
    // Byte 18 follows the 10-byte header and 8 bytes of compressed data, so this flips a bit of
    // the stored CRC-32.
    badChecksum[18] ^= 1;
    EXPECT_FALSE(base::gunzip(badChecksum));
    EXPECT_FALSE(base::gunzip(good.substr(0, 20)));
    EXPECT_EQ(base::gunzip("not gzip at all").error().message(), "gzip: invalid header");
    EXPECT_EQ(base::gunzip("").error().message(), "EOF");
}

}  // namespace
