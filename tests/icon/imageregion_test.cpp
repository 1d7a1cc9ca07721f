#include <gtest/gtest.h>

#include "icon/imageregion.hpp"

namespace {

using icon::ImageRegion;
using icon::ParseImageRegion;

TEST(ImageRegion, SerializeWritesTheSizeTwiceAndParsesBack) {
    const ImageRegion region = icon::NewImageRegion("X", {0, 84, 464});
    EXPECT_EQ(region.Serialize(), "X_0_84_464_464");
    auto parsed = ParseImageRegion(region.Serialize());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, region);
    EXPECT_EQ(icon::NewImageRegion("X", {-1, 0, 3}).Serialize(), "X_-1_0_3_3");
}

// The filled form marks the identifier, and keeps the five parts that builds before it parse: to them the line is
// a plain region of a picture named "<id>~fill", which no address gives, so only that definition lacks its icon.
TEST(ImageRegion, TheFilledFormHasATextOfItsOwnThatOlderBuildsStillParse) {
    const ImageRegion filled = icon::NewImageRegion("0123456789abcdef0123456789abcdef", {0, 0, 460, true});
    EXPECT_EQ(filled.Serialize(), "0123456789abcdef0123456789abcdef~fill_0_0_460_460");
    auto parsed = ParseImageRegion(filled.Serialize());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, filled);
    EXPECT_NE(*parsed, icon::NewImageRegion(filled.ImageID, {0, 0, 460}));
    EXPECT_EQ(icon::NewImageRegion(filled.ImageID, {0, 0, 460}).Serialize(), "0123456789abcdef0123456789abcdef_0_0_460_460");
    // As builds before the form split it: five parts, the size twice, digits, the identifier before the first "_".
    const std::string text = filled.Serialize();
    const std::string olderID = text.substr(0, text.find('_'));
    EXPECT_EQ(olderID, "0123456789abcdef0123456789abcdef~fill");
    EXPECT_EQ(std::count(text.begin(), text.end(), '_'), 4);
    EXPECT_EQ(ParseImageRegion(olderID + "_0_0_460_460")->ImageID, filled.ImageID);
}

TEST(ImageRegion, ParseRefusesMalformedTexts) {
    // Two wordings tell the stages apart. Without "a", the shape is wrong: not five parts, or two
    // sizes that differ as text, like 10 and 010. With "a", the shape passed and a number didn't
    // read: no sign, space, letter or empty part is taken.
    const std::pair<const char*, const char*> cases[] = {
        {"unknown", "ParseImageRegion found malformed ID: unknown"},
        {"a_1_2_10_010", "ParseImageRegion found malformed ID: a_1_2_10_010"},
        {"a_1_2_3", "ParseImageRegion found malformed ID: a_1_2_3"},
        {"a_1_2_3_3_3", "ParseImageRegion found malformed ID: a_1_2_3_3_3"},
        {"a_b_1_2_3_3", "ParseImageRegion found malformed ID: a_b_1_2_3_3"},
        {"a_-1_2_3_3", "ParseImageRegion found a malformed ID: a_-1_2_3_3"},
        {"a_+1_2_3_3", "ParseImageRegion found a malformed ID: a_+1_2_3_3"},
        {"a_1__3_3", "ParseImageRegion found a malformed ID: a_1__3_3"},
        {"a_1_2_x_x", "ParseImageRegion found a malformed ID: a_1_2_x_x"},
        {"a_1_2_ 3_ 3", "ParseImageRegion found a malformed ID: a_1_2_ 3_ 3"},
        // Beyond 64 bits, and beyond the signed range, where the number would turn negative.
        {"a_18446744073709551616_0_1_1", "ParseImageRegion found a malformed ID: a_18446744073709551616_0_1_1"},
        {"a_9223372036854775808_0_1_1", "ParseImageRegion found a malformed ID: a_9223372036854775808_0_1_1"},
        {"-", "ParseImageRegion found malformed ID: -"},
        {"", "ParseImageRegion found malformed ID: "},
    };
    for (const auto& [text, message] : cases) {
        auto parsed = ParseImageRegion(text);
        ASSERT_FALSE(parsed) << text;
        EXPECT_EQ(parsed.error().message(), message);
    }
}

TEST(ImageRegion, LeadingZerosParseAndSerializeWithout) {
    // Both sizes read 0100, equal as text, so the shape check passes and the value is 100.
    auto parsed = ParseImageRegion("id_007_0_0100_0100");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->Region, (icon::Region{7, 0, 100}));
    EXPECT_EQ(parsed->Serialize(), "id_7_0_100_100");
    // 2^63 - 1, the last value that fits; one more is refused above.
    auto largest = ParseImageRegion("id_9223372036854775807_0_1_1");
    ASSERT_TRUE(largest);
    EXPECT_EQ(largest->Region.Left, INT64_MAX);
}

TEST(ImageRegion, EmptyRegions) {
    auto empty = ParseImageRegion("_0_0_0_0");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->IsEmpty());
    // Either an empty ID or a size of 0 is enough; the corner doesn't count.
    EXPECT_TRUE((ImageRegion{"", {1, 1, 5}}).IsEmpty());
    EXPECT_TRUE((ImageRegion{"abc", {1, 1, 0}}).IsEmpty());
    EXPECT_FALSE((ImageRegion{"abc", {0, 0, 1}}).IsEmpty());
    EXPECT_TRUE((icon::Region{3, 4, 0}).IsEmpty());
}

}  // namespace
