/*
 * Tests the text form of a games list and the compressed catalogue built from it. An entry is five
 * lines: name, executable, identifier file, icon region and picture address. The helpers read and
 * write run the parser and the writer on strings, so tests can compare exact text and exact
 * messages. The later tests follow such a text through compression, into the source fragment that
 * embeds it, and back out through the database.
 */
#include <gtest/gtest.h>

#include "base/gzip.hpp"
#include "base/io.hpp"
#include "game/builtin.hpp"
#include "game/database.hpp"
#include "support/catalogue.hpp"

namespace {

using game::Game;
using game::GamePtr;

base::Result<std::vector<Game>> read(std::string_view text) {
    base::StringReader reader(text);
    return game::readGames(reader);
}

std::string write(const std::vector<Game>& games) { return testsupport::gamesListText(games); }

Game sample(std::string name, std::string url = "http://pictures.example/a.png") {
    // The region is left 0, top 84, size 464. In the text the size appears twice, as in
    // "_0_84_464_464".
    return game::NewGame(std::move(name), "bin/Game.exe", "data/game.pak",
                         icon::NewImageRegion("0123456789abcdef0123456789abcdef", {0, 84, 464}), std::move(url));
}

TEST(GamesList, WriteThenReadGivesTheSameGames) {
    const std::vector<Game> games{sample("Alpha"), sample("Beta", "")};
    const std::string text = write(games);
    EXPECT_EQ(text,
              "Alpha\nbin/Game.exe\ndata/game.pak\n0123456789abcdef0123456789abcdef_0_84_464_464\n"
              "http://pictures.example/a.png\n"
              "Beta\nbin/Game.exe\ndata/game.pak\n0123456789abcdef0123456789abcdef_0_84_464_464\n\n");
    // The second game has no address, so the text ends in an empty line that is its fifth field.
    // It must not be mistaken for a blank line after the list.
    auto back = read(text);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 2u);
    for (size_t i = 0; i < games.size(); ++i) {
        EXPECT_EQ((*back)[i].Name, games[i].Name);
        EXPECT_EQ((*back)[i].ExecutableFile, games[i].ExecutableFile);
        EXPECT_EQ((*back)[i].IdentifierFile, games[i].IdentifierFile);
        EXPECT_EQ((*back)[i].IconImageRegion, games[i].IconImageRegion);
        EXPECT_EQ((*back)[i].IconURL, games[i].IconURL);
        EXPECT_FALSE((*back)[i].Builtin);
    }
    // Carriage returns before each line feed read the same.
    std::string crlf;
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    auto fromCrlf = read(crlf);
    ASSERT_TRUE(fromCrlf);
    // Writing the games again gives plain line feeds, which proves that no carriage return stayed
    // behind in a field.
    EXPECT_EQ(write(*fromCrlf), text);
    EXPECT_EQ(write({}), "");
    EXPECT_TRUE(read("")->empty());
}

TEST(GamesList, DashMeansEmptyOnlyInRegionAndURL) {
    auto games = read("-\n-\n-\nid_0_0_1_1\n-\n");
    ASSERT_TRUE(games);
    EXPECT_EQ((*games)[0].Name, "-");
    EXPECT_EQ((*games)[0].ExecutableFile, "-");
    EXPECT_EQ((*games)[0].IdentifierFile, "-");
    EXPECT_EQ((*games)[0].IconURL, "");
    // Here "-" turns into an empty region, and an empty region is not valid. That is why the
    // message ends with nothing after the colon.
    EXPECT_EQ(read("n\ne\ni\n-\nu\n").error().message(),
              "readGame couldn't parse icon image region (ParseImageRegion found malformed ID: )");
}

TEST(GamesList, IncompleteEntriesFailWholeList) {
    const std::string entry = "n\ne\ni\nid_0_0_1_1\nu\n";
    // Fields and entries are counted from 0 in the messages: after one full entry, "a" and "b"
    // fill fields 0 and 1 of entry 1, so field 2 is missing.
    const std::pair<std::string, std::string> cases[] = {
        {entry + "a\nb\n", "readGame found incomplete entry: missing field 2 of entry 1"},
        {entry + "\n\na\n", "readGame found incomplete entry: missing field 3 of entry 1"},
        {"only a name", "readGame found incomplete entry: missing field 1 of entry 0"},
        {entry + "n\ne\ni\nbad\nu\n",
         "readGame couldn't parse icon image region (ParseImageRegion found malformed ID: bad)"},
    };
    for (const auto& [text, message] : cases) {
        auto games = read(text);
        ASSERT_FALSE(games) << text;
        EXPECT_EQ(games.error().message(), message);
    }
}

TEST(GamesList, EmptyLinesThatEndTheListAreNoEntry) {
    const std::string entry = "n\ne\ni\nid_0_0_1_1\nu\n";
    // Whether an empty line is a field depends on what follows. The parser can decide only once it
    // has seen more text or the end of the list.
    const std::pair<std::string, std::size_t> cases[] = {
        {entry + "\n", 1},       {entry + "\n\n\n", 1}, {entry + "\r\n\r\n", 1}, {"\n", 0},
        {"\n\n\n", 0},          {entry + entry + "\n", 2},
        // Empty lines followed by text are fields, as ever.
        {entry + "\n\n\nid_0_0_1_1\nu\n\n", 2},
    };
    for (const auto& [text, count] : cases) {
        auto games = read(text);
        ASSERT_TRUE(games) << text << ": " << games.error().message();
        EXPECT_EQ(games->size(), count) << text;
    }
    auto fields = read(entry + "\n\n\nid_0_0_1_1\nu\n");
    ASSERT_TRUE(fields);
    EXPECT_EQ((*fields)[1].Name, "");
    EXPECT_EQ((*fields)[1].ExecutableFile, "");
    EXPECT_EQ((*fields)[1].IdentifierFile, "");
    EXPECT_EQ((*fields)[1].IconURL, "u");
}

TEST(GamesList, IsWrittenInOneCall) {
    struct CountingWriter : base::Writer {
        int calls = 0;
        std::string text;
        base::Status write(std::string_view data) override {
            ++calls;
            text += data;
            return base::ok();
        }
    } writer;
    std::vector<GamePtr> games;
    for (int i = 0; i < 1000; ++i) games.push_back(std::make_shared<const Game>(sample("Game " + std::to_string(i))));
    ASSERT_TRUE(game::writeGames(writer, games));
    // The list has to reach the writer as one piece, so the number of calls must not grow with the
    // number of games.
    EXPECT_EQ(writer.calls, 1);
    EXPECT_EQ(read(writer.text)->size(), 1000u);
}

TEST(GamesList, LongLines) {
    // The longest line that is accepted. One more character, 65536 in all, is too long.
    const std::string longName(65535, 'n');
    auto fits = read(longName + "\ne\ni\nid_0_0_1_1\nu\n");
    ASSERT_TRUE(fits);
    EXPECT_EQ((*fits)[0].Name.size(), 65535u);
    EXPECT_EQ(read(longName + "n\ne\ni\nid_0_0_1_1\nu\n").error().message(),
              "readGame couldn't parse properties (token too long)");
    // The same excess in a later field is reported as a missing field, not as a long line. The
    // message depends on where in the entry reading stops.
    EXPECT_EQ(read("n\n" + longName + "e\ni\nid_0_0_1_1\nu\n").error().message(),
              "readGame found incomplete entry: missing field 1 of entry 0");
}

TEST(GamesList, TrailingCarriageReturnIsWrittenAndDroppedOnRead) {
    Game g = sample("Name\r");
    const std::string text = write({g});
    EXPECT_EQ(text.substr(0, 6), "Name\r\n");
    // The name does not survive the round trip: its own carriage return looks like part of a CRLF
    // line ending and is dropped with it.
    EXPECT_EQ(read(text)->front().Name, "Name");
}

TEST(GenerateBuiltins, EscapesEveryCompressedByte) {
    // Even an empty list gives a complete gzip stream, so there are bytes to inspect.
    auto fragment = game::GenerateBuiltins("");
    ASSERT_TRUE(fragment);
    const std::string prefix = "extern const char builtinGameProperties[] = \"";
    ASSERT_TRUE(fragment->starts_with(prefix));
    ASSERT_TRUE(fragment->ends_with("\";"));
    EXPECT_EQ(fragment->find('\n'), std::string::npos);
    const std::string literal = fragment->substr(prefix.size(), fragment->size() - prefix.size() - 2);
    ASSERT_EQ(literal.size() % 4, 0u);
    std::string bytes;
    // Each byte takes four characters, a backslash, an x and two digits. In C++ a hex escape runs
    // on as long as hex digits follow, so a byte written as a plain letter such as "a" would be
    // swallowed by the escape before it. Escaping all of them avoids that.
    for (size_t i = 0; i < literal.size(); i += 4) {
        ASSERT_EQ(literal.substr(i, 2), "\\x");
        ASSERT_TRUE(std::islower(literal[i + 2]) || std::isdigit(literal[i + 2]));
        bytes.push_back(static_cast<char>(std::stoi(literal.substr(i + 2, 2), nullptr, 16)));
    }
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x1f);
    EXPECT_EQ(*base::gunzip(bytes), "");
}

TEST(BuiltinCatalogue, LoadsDefinitionsMarkedBuiltinAndRefusesDamage) {
    auto compressed = game::compress(write({sample("Alpha")}));
    ASSERT_TRUE(compressed);
    // The second argument takes the place of the program's own catalogue, which is why exactly one
    // game is found. A missing games file is no error.
    auto database = game::NewDatabase("/nonexistent-dir/games.txt", *compressed);
    ASSERT_TRUE(database) << database.error().message();
    ASSERT_EQ((*database)->All().size(), 1u);
    EXPECT_TRUE((*database)->All()[0]->Builtin);

    std::string damaged = *compressed;
    // A gzip stream ends with four bytes of checksum and four of length, so the sixth byte from
    // the end lies in the checksum. The compressed data stays intact, and the damage shows only
    // once everything has been read.
    damaged[damaged.size() - 6] ^= 0x55;  // the checksum
    auto failed = game::NewDatabase("/nonexistent-dir/games.txt", damaged);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(),
              "NewDatabase couldn't load builtin games (loadBuiltins couldn't read games (readGame couldn't parse "
              "properties (gzip: invalid checksum)))");
    // Text that does not start with the gzip signature fails earlier, when the decompressor is
    // created, so the inner message differs from the one above.
    EXPECT_EQ(game::NewDatabase("/x", "garbage, long enough").error().message(),
              "NewDatabase couldn't load builtin games (loadBuiltins couldn't create decompressor (gzip: invalid "
              "header))");
}

TEST(BuiltinCatalogue, ProgramCatalogueLoads) {
    // Without a second argument the database loads the catalogue built into the program.
    auto database = game::NewDatabase("/nonexistent-dir/games.txt");
    ASSERT_TRUE(database) << database.error().message();
    for (const GamePtr& g : (*database)->All()) {
        EXPECT_TRUE(g->Builtin);
        EXPECT_FALSE(g->Name.empty());
        EXPECT_FALSE(g->IconImageRegion.IsEmpty());
    }
}

}  // namespace
