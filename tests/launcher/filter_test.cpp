// Finding a game by what is typed: folding, word starts, numerals, ranks.
#include <gtest/gtest.h>

#include "launcher/filter/filter.hpp"

namespace {

using launcher::filter::foldQuery;
using launcher::filter::match;
using launcher::filter::rank;
using launcher::filter::searchKey;

// Each row folds the name and the typed text separately and expects the best rank found. A query
// may take the start of several words in a row: "civ6" is the start of Civilization and then VI
// read as 6, and "tcsgr" shows that the s after an apostrophe starts a word too. A match inside
// must be one unbroken run, though it may cross a space: "gendof" is in "Legend of", while "tl" is
// not in Portal.
TEST(Filter, MatchesAsATable) {
    struct Case {
        const char* name;
        const char* typed;
        rank expected;
    };
    const Case cases[] = {
        // Letter case, accents and punctuation fold away.
        {"Ōkami HD", "okami", rank::firstWord},
        {"Ōkami HD", "OKAMI", rank::firstWord},
        {"Pokémon Snap", "pokemon", rank::firstWord},
        {"Half-Life 2", "halflife", rank::firstWord},
        {"Half-Life 2", "half-life", rank::firstWord},
        {"Half-Life 2", "hl2", rank::firstWord},
        {"Straße", "strasse", rank::firstWord},
        {"Æon Flux", "aeon", rank::firstWord},
        {"ＦＵＬＬ", "full", rank::firstWord},
        {"Ελληνικά", "ελλ", rank::firstWord},
        {"Ёлка", "елка", rank::firstWord},
        {"Tom Clancy's Ghost Recon", "clancys", rank::laterWord},
        {"Tom Clancy's Ghost Recon", "tcsgr", rank::firstWord},
        // Numbers and Roman numerals as one, both ways.
        {"DARK SOULS III", "ds3", rank::firstWord},
        {"DARK SOULS III", "dsiii", rank::firstWord},
        {"DARK SOULS III", "darksouls3", rank::firstWord},
        {"Final Fantasy 7", "ffvii", rank::firstWord},
        {"Civilization VI", "civ6", rank::firstWord},
        {"Mega Man X", "mm10", rank::firstWord},
        {"Mix", "mix", rank::firstWord},
        {"Mix", "9", rank::none},  // a word in small letters is no numeral
        // Word starts and initials, then later words, then anywhere.
        {"The Legend of Zelda", "zel", rank::laterWord},
        {"The Legend of Zelda", "tloz", rank::firstWord},
        {"The Legend of Zelda", "loz", rank::laterWord},
        {"The Legend of Zelda", "elda", rank::inside},
        {"The Legend of Zelda", "gendof", rank::inside},
        {"StarCraft II", "sc2", rank::firstWord},
        {"StarCraft II", "craft", rank::laterWord},
        {"Half-Life2", "hl2", rank::firstWord},
        {"Portal", "tl", rank::none},
        {"Portal", "portals", rank::none},
        {"Portal", "", rank::firstWord},
        {"", "a", rank::none},
    };
    for (const Case& c : cases) {
        // An empty query matches at the best rank, so nothing is filtered out before something is
        // typed.
        EXPECT_EQ(match(searchKey(c.name), foldQuery(c.typed)), c.expected) << c.name << " / " << c.typed;
    }
}

TEST(Filter, FoldsQueriesAndKeysAlikeAndKeepsOtherScriptsAsTheyAre) {
    EXPECT_EQ(foldQuery("Ōkami-HD!"), "okamihd");
    EXPECT_EQ(foldQuery("日本"), "日本");
    EXPECT_EQ(match(searchKey("日本の ゲーム"), foldQuery("日本")), rank::firstWord);
    // The byte 0xff never occurs in UTF-8, yet the words after it can still be found. The space
    // also ends the escape in the literal; without it the b would be read as another hexadecimal
    // digit.
    EXPECT_EQ(match(searchKey("Game \xff broken"), foldQuery("broken")), rank::laterWord);
    EXPECT_TRUE(launcher::filter::searchable(U'é'));
    EXPECT_TRUE(launcher::filter::searchable(U'7'));
    EXPECT_FALSE(launcher::filter::searchable(U'-'));
    EXPECT_FALSE(launcher::filter::searchable(U'™'));
    // The initial comes back as a plain capital, without its accent, and is 0 when the name has
    // nothing searchable.
    EXPECT_EQ(launcher::filter::initial(searchKey("ōkami")), U'O');
    EXPECT_EQ(launcher::filter::initial(searchKey("...")), 0u);
    // A long query or name costs bounded work.
    const std::string many(300, 'a');
    // The query is as long as the whole first word, 300 letters, and must still match it.
    EXPECT_EQ(match(searchKey(many + " " + many), foldQuery(many)), rank::firstWord);
}

}  // namespace
