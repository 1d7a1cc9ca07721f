/*
 * Runs the compareImages command from its argument list to its printed text and returned status.
 * Each test writes its inputs into a temporary directory, calls runCommand, and compares the whole
 * output. On success that is one line per file, holding the hash and path, then the similarity; on
 * failure it is nothing, with the cause in the status message.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "base/files.hpp"
#include "bitmap/codec.hpp"
#include "fixtures.hpp"
#include "run.hpp"
#include "support/temporary.hpp"

namespace {

using fixtures::Pixel;

// Runs the program's command line with standard output going to a file, and returns what was printed.
std::pair<base::Status, std::string> runCommand(const testsupport::TemporaryDirectory& directory,
                                                const std::vector<std::string>& arguments) {
    // The capture file shares the directory with the test's pictures, so no input may be called
    // stdout.txt.
    const std::string outputPath = directory.file("stdout.txt");
    std::FILE* out = std::fopen(outputPath.c_str(), "wb");
    EXPECT_NE(out, nullptr);
    base::Status status = marrowlume::run(arguments, out);
    // Closing flushes the buffered text, so it has to happen before the file is read back.
    std::fclose(out);
    return {status, testsupport::readTestFile(outputPath)};
}

TEST(CompareImages, TheSameFileTwiceMatchesFully) {
    testsupport::TemporaryDirectory directory;
    const auto picture = fixtures::rgba(9, 9, [](int x, int) {
        // The level reaches 30 × 8 = 240 in the last column, so it rises all the way without
        // wrapping past 255.
        const auto v = static_cast<std::uint8_t>(30 * x);
        return Pixel{v, v, v, 255};
    });
    const std::string path = directory.file("gradient.png");
    testsupport::writeTestFile(path, *bitmap::Encode(picture, "png"));

    const auto [status, output] = runCommand(directory, {"compareImages", path, path});
    ASSERT_TRUE(status) << status.error().message();
    // The first 16 digits are the horizontal half of the hash and the last 16 the vertical half; a
    // left-to-right gradient sets only the first.
    const std::string line = "ffffffffffffffff0000000000000000 " + path + "\n";
    EXPECT_EQ(output, line + line + "100% match\n");
}

TEST(CompareImages, DifferentPicturesPrintTheirSimilarity) {
    testsupport::TemporaryDirectory directory;
    // Turned gradients: every comparison differs, so nothing matches.
    const auto horizontal = fixtures::rgba(9, 9, [](int x, int) {
        return Pixel{static_cast<std::uint8_t>(30 * x), 0, 0, 255};
    });
    const auto vertical = fixtures::rgba(9, 9, [](int, int y) {
        return Pixel{static_cast<std::uint8_t>(30 * y), 0, 0, 255};
    });
    const std::string first = directory.file("a.png");
    const std::string second = directory.file("b.png");
    testsupport::writeTestFile(first, *bitmap::Encode(horizontal, "png"));
    testsupport::writeTestFile(second, *bitmap::Encode(vertical, "png"));

    const auto [status, output] = runCommand(directory, {"compareImages", first, second});
    ASSERT_TRUE(status) << status.error().message();
    // All 128 bits differ between the two hashes, hence exactly 0%.
    EXPECT_EQ(output, "ffffffffffffffff0000000000000000 " + first + "\n0000000000000000ffffffffffffffff " + second +
                          "\n0% match\n");
}

TEST(CompareImages, AMissingSecondFilePrintsNothing) {
    testsupport::TemporaryDirectory directory;
    const std::string first = directory.file("first.png");
    // The first file is valid, so empty output shows that its line is not printed before the
    // second file has been hashed.
    testsupport::writeTestFile(first, *bitmap::Encode(fixtures::uniform(4, 4, {1, 2, 3, 255}), "png"));

    const auto [status, output] = runCommand(directory, {"compareImages", first, directory.file("missing.png")});
    ASSERT_FALSE(status);
    EXPECT_EQ(output, "");
    const std::string prefix =
        "run couldn't hash second file (hashImageFile couldn't read " + directory.file("missing.png") + " (";
    // Only the fixed start is compared, because the text after the last parenthesis is the reason
    // the read failed. A message shorter than the prefix fails the comparison rather than
    // throwing.
    EXPECT_EQ(status.error().message().substr(0, prefix.size()), prefix);
}

TEST(CompareImages, ANonPictureFileIsADecodeError) {
    testsupport::TemporaryDirectory directory;
    testsupport::writeTestFile(directory.file("notes.txt"), "not a picture");
    const auto [status, output] =
        runCommand(directory, {"compareImages", directory.file("notes.txt"), directory.file("notes.txt")});
    ASSERT_FALSE(status);
    // Both arguments name the same bad file, so the message also shows that the first one is
    // hashed first and ends the run.
    EXPECT_EQ(status.error().message(),
              "run couldn't hash first file (hashImageFile couldn't decode image (image: unknown format))");
    EXPECT_EQ(output, "");
}

}  // namespace
