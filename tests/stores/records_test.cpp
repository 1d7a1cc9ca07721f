/*
 * Feeds literal texts and bytes to the parsers and to the readers of each store's records, without
 * a PC or any files. The general formats come first (key-values, XML, UTF-16 and loose JSON), then
 * the readers built for each store's records, then the path helpers. Good input is checked by the
 * fields it yields and bad input mostly by its exact message, since these messages end up in the
 * notes users see. Binary records are put together by small local builders, so their counts and
 * lengths can be made to lie.
 */
#include <gtest/gtest.h>

#include "base/io.hpp"
#include "game/builtin.hpp"
#include "support/fixture_pc.hpp"
#include "stores/keyvalues.hpp"
#include "stores/records.hpp"
#include "stores/system.hpp"
#include "stores/text.hpp"
#include "stores/xml.hpp"

namespace {

TEST(KeyValues, GrammarOfTheTextFormat) {
    // Covers a byte order mark, a comment opened by a single slash, words without quotes, and
    // conditions. Known escapes are decoded, while an unknown one such as \q just loses its
    // backslash. The conditions are judged as on Windows: $WIN32 and $WIN64 hold, $OSX, $X360 and
    // $POSIX do not.
    auto root = stores::parseKeyValues(
        "\xEF\xBB\xBF// a comment\n#base \"other.vdf\"\n\"Root\" / another comment\n{\n"
        "\t\"path\"\t\"D:\\\\Games\\\\Steam\"\n\t\"quote\" \"say \\\"hi\\\"\\n\\t\\q\"\n"
        "\tbare value\n\t\"mac\" \"no\" [$OSX]\n\t\"win\" \"yes\" [$WIN32]\n\t\"notwin\" \"no\" [!$WINDOWS]\n"
        "\t\"either\" \"yes\" [$X360 || $WIN64]\n\t\"both\" \"no\" [$WIN32 && $POSIX]\n"
        "\tnested { \"Deep\" { \"x\" \"1\" } }\n}\n");
    ASSERT_TRUE(root) << root.error().message();
    // Names are looked up without regard to letter case: "root" finds Root, and "PATH" below finds
    // path.
    const stores::KeyValue* top = root->find("root");
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->text("PATH"), "D:\\Games\\Steam");
    EXPECT_EQ(top->text("quote"), "say \"hi\"\n\tq");
    EXPECT_EQ(top->text("bare"), "value");
    // An entry whose condition fails is dropped, and text() gives an empty string for a name that
    // is not there.
    EXPECT_EQ(top->text("mac"), "");
    EXPECT_EQ(top->text("win"), "yes");
    EXPECT_EQ(top->text("notwin"), "");
    EXPECT_EQ(top->text("either"), "yes");
    EXPECT_EQ(top->text("both"), "");
    ASSERT_NE(top->find("nested"), nullptr);
    EXPECT_EQ(top->find("nested")->find("deep")->text("x"), "1");
    EXPECT_EQ(root->children.size(), 1u);  // "#base" and its file are skipped
}

TEST(KeyValues, MalformedTextFails) {
    // A brace needs a key before it. So 200 bare braces fail at the first one, and 100 braces
    // after "k" fail at the second, long before the depth limit could matter.
    const std::pair<std::string, std::string> cases[] = {
        {"\"a\" { \"b\" \"c\"", "missing } at the end"},
        {"\"a\" \"b\" }", "unexpected } on line 1"},
        {"\"a\" { \"b\" }", "missing value for b on line 1"},
        {"\"a\" \"unclosed", "unclosed string from line 1"},
        {"{ \"a\" \"b\" }", "unexpected { on line 1"},
        {"\"a\" [$WIN32", "unclosed condition on line 1"},
        {std::string(200, '{'), "unexpected { on line 1"},
        {"\"k\" " + std::string(100, '{'), "unexpected { on line 1"},
    };
    for (const auto& [text, message] : cases) {
        auto parsed = stores::parseKeyValues(text);
        ASSERT_FALSE(parsed) << text;
        EXPECT_EQ(parsed.error().message(), message) << text;
    }
    // Here each brace has its key, so the nesting is valid as far as it goes and the limit of 64
    // is what stops it. The missing closing braces are never reached.
    std::string deep;
    for (int i = 0; i < 100; ++i) deep += "\"k\" { ";
    EXPECT_EQ(stores::parseKeyValues(deep).error().message(), "nested deeper than 64 levels");
    // Apart from its message, the error says that a limit was passed, which sets it apart from
    // malformed text.
    EXPECT_TRUE(stores::parseKeyValues(deep).error().isTooLarge());
}

TEST(Xml, ElementsAttributesTextAndEntities) {
    // The prefix p: is dropped from the element's name, and attributes are found in any letter
    // case. &#x41; and &#66; are the letters A and B. An entity that is not built in stays as it
    // is written, even though a DOCTYPE is present, and CDATA joins the text around it undecoded.
    auto root = stores::parseXml(
        "<?xml version=\"1.0\"?>\n<!DOCTYPE x [<!ENTITY e \"v\">]>\n<!-- c -->\n"
        "<p:Root xmlns:p=\"urn:x\" a='1 &amp; 2' B=\"&#x41;&#66;&lt;\">text<![CDATA[<raw>]]>&unknown;"
        "<Child/><child>second</child><?pi?><!-- inside --></p:Root>");
    ASSERT_TRUE(root) << root.error().message();
    EXPECT_EQ(root->name, "Root");
    EXPECT_EQ(root->attribute("a"), "1 & 2");
    EXPECT_EQ(root->attribute("b"), "AB<");
    EXPECT_EQ(root->text, "text<raw>&unknown;");
    ASSERT_EQ(root->children.size(), 2u);
    // Gives the first match in any letter case, which is the empty Child and not the second child.
    EXPECT_EQ(root->child("child")->text, "");
    EXPECT_EQ(root->children[1].text, "second");
}

TEST(Xml, MalformedDocumentsFail) {
    // In the unclosed attribute the missing quote swallows the rest of the document, so that is
    // what gets reported, not the element left open.
    const std::pair<std::string, std::string> cases[] = {
        {"", "no root element"},
        {"<a><b></a>", "element b closed by a"},
        {"<a x=1></a>", "attribute x without quotes"},
        {"<a x=\"1></a>", "unclosed attribute x"},
        {"<a>text", "unclosed element a"},
        {"<a><![CDATA[x</a>", "unclosed CDATA section"},
        {"<!-- open", "unclosed comment"},
        {"<>", "an element without a name"},
    };
    for (const auto& [text, message] : cases) {
        auto parsed = stores::parseXml(text);
        ASSERT_FALSE(parsed) << text;
        EXPECT_EQ(parsed.error().message(), message) << text;
    }
    std::string deep;
    // None of the 200 elements is closed, but the depth limit is met first.
    for (int i = 0; i < 200; ++i) deep += "<a>";
    EXPECT_EQ(stores::parseXml(deep).error().message(), "nested deeper than 64 levels");
}

TEST(Text, Utf16AndByteOrderMarks) {
    EXPECT_EQ(stores::decodeText("\xEF\xBB\xBFj\xC3\xA9"), "j\xC3\xA9");
    // The explicit length keeps the zero bytes, where a plain literal would end at the first one.
    // FF FE marks the low byte first, so E9 00 is U+00E9, which is C3 A9 in UTF-8; the next line
    // has the same text with the high byte first.
    EXPECT_EQ(stores::decodeText(std::string("\xFF\xFEj\0\xE9\0", 6)), "j\xC3\xA9");
    EXPECT_EQ(stores::decodeText(std::string("\xFE\xFF\0j\0\xE9", 6)), "j\xC3\xA9");
    // Without a mark, the zero after "<" is enough to have the text read as UTF-16.
    EXPECT_EQ(stores::decodeText(std::string("<\0a\0", 4)), "<a");
    // A surrogate pair, an unpaired surrogate, an odd last byte.
    EXPECT_EQ(stores::fromUtf16(std::string("\x3D\xD8\x00\xDE\x00\xD8x\0z", 9)), "\xF0\x9F\x98\x80\xEF\xBF\xBDx");
    // Trailing commas and // comments are accepted outside strings only: the ",]" inside "x,]" has
    // to survive, or the value would become "x]".
    auto json = stores::parseJson("\xEF\xBB\xBF{\"a\": [1, 2,], // note\n\"b\": \"x,]\",}");
    ASSERT_TRUE(json) << json.error().message();
    EXPECT_EQ(json->dump(), "{\"a\":[1,2],\"b\":\"x,]\"}");
    EXPECT_FALSE(stores::parseJson("{\"a\": "));
    // A byte order mark with nothing after it decodes to an empty text, which is no JSON value.
    EXPECT_FALSE(stores::parseJson("\xFF\xFE"));
}

TEST(Records, GamingRoot) {
    // Builds the record: the mark RGBX, the count as four bytes with the lowest first, then the
    // names. The count is passed separately so that it can disagree with the names that follow.
    const auto root = [](std::uint32_t count, std::string names) {
        std::string bytes = "RGBX";
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((count >> (8 * i)) & 0xFF));
        return bytes + names;
    };
    // Two names in UTF-16, each closed by a two-byte zero: Xb takes 6 bytes and G\x takes 8.
    const std::string two = std::string("X\0b\0\0\0", 6) + std::string("G\0\\\0x\0\0\0", 8);
    EXPECT_EQ(*stores::readGamingRoot(root(2, two)), (std::vector<std::string>{"Xb", "G\\x"}));
    EXPECT_EQ(*stores::readGamingRoot(root(0, "")), std::vector<std::string>{});
    // A count this high is refused as such, before any name is read; a count of 3 is believed
    // until the third name turns out to be missing.
    EXPECT_EQ(stores::readGamingRoot(root(255, two)).error().message(), "a corrupt count of 255 folders");
    EXPECT_EQ(stores::readGamingRoot(root(3, two)).error().message(), "cut short in folder 3 of 3");
    EXPECT_EQ(stores::readGamingRoot("RGBY\1\0\0\0").error().message(), "not a .GamingRoot file");
    // With the mark right but no count after it, the file is too short to be one of these.
    EXPECT_EQ(stores::readGamingRoot("RGBX").error().message(), "not a .GamingRoot file");
}

TEST(Records, SteamLibraryListsInBothForms) {
    // In the older form a numbered key holds the path itself, and the other keys, being no
    // numbers, are passed over. In the newer form each number opens a block with a path, and a
    // library marked as not mounted is left out.
    EXPECT_EQ(*stores::readSteamLibraryFolders(
                  "\"LibraryFolders\" { \"TimeNextStatsReport\" \"1\" \"ContentStatsID\" \"2\" \"1\" \"E:\\\\S\" \"2\" \"F:\\\\T\" }"),
              (std::vector<std::string>{"E:\\S", "F:\\T"}));
    EXPECT_EQ(*stores::readSteamLibraryFolders(
                  "\"libraryfolders\" { \"0\" { \"path\" \"C:\\\\A\" } \"1\" { \"path\" \"D:\\\\B\" \"mounted\" \"0\" } }"),
              std::vector<std::string>{"C:\\A"});
    EXPECT_EQ(*stores::readSteamConfigFolders(
                  "\"InstallConfigStore\" { \"Software\" { \"Valve\" { \"Steam\" { \"BaseInstallFolder_1\" \"G:\\\\Old\" "
                  "\"AutoUpdateWindowEnabled\" \"0\" } } } }"),
              std::vector<std::string>{"G:\\Old"});
    EXPECT_EQ(stores::readSteamLibraryFolders("\"other\" {}").error().message(), "no libraryfolders");
    EXPECT_EQ(stores::readSteamAppManifest("\"AppState\" { \"name\" \"x\" }").error().message(), "no app id");
}

TEST(Records, SteamAppInfoInEachFormNamesTheAskedAppsArt) {
    for (const int version : {27, 28, 29}) {
        SCOPED_TRACE(version);
        testsupport::AppInfoWriter writer(version);
        // One path is written with a backslash and comes back with a slash. There is no larger
        // German picture, so the German one of normal size leads and both English ones follow.
        writer.app(10, "Ten", {{"image", {{"english", "a1/library_600x900.jpg"}, {"german", "a1/library_600x900_german.jpg"}}},
                               {"image2x", {{"english", "a1\\library_600x900_2x.jpg"}}}});
        writer.app(20, "Twenty", {{"image", {{"english", "../../outside.jpg"}}}});
        writer.app(30, "Not asked for", {{"image", {{"english", "c/library_600x900.jpg"}}}});
        const std::string bytes = writer.bytes();
        base::StringReader reader(bytes);
        // App 30 is in the file but not asked for, and 40 is asked for but not in the file, so two
        // apps remain. App 20 keeps its place even though its only picture is refused.
        auto art = stores::readSteamAppInfo(reader, {"10", "20", "40"}, "german");
        ASSERT_TRUE(art) << art.error().message();
        ASSERT_EQ(art->size(), 2u);
        // The language's, then English's, larger first; a path out of the app's folder is left out.
        EXPECT_EQ(art->at("10").capsules, (std::vector<std::string>{"a1/library_600x900_german.jpg", "a1/library_600x900_2x.jpg",
                                                                    "a1/library_600x900.jpg"}));
        EXPECT_TRUE(art->at("20").capsules.empty());
        // Cut anywhere, it fails rather than reads past its end.
        for (size_t cut : {size_t{3}, size_t{12}, bytes.size() / 2, bytes.size() - 3}) {
            base::StringReader partial(std::string_view(bytes).substr(0, cut));
            EXPECT_FALSE(stores::readSteamAppInfo(partial, {"10", "20", "30"}, "english")) << cut;
        }
    }
    // Read with the lowest byte first, 2a 44 56 07 is 0x0756442a, one above the newest version
    // read above. It is refused even though no app is asked for.
    const std::string newer("\x2a\x44\x56\x07\x01\0\0\0", 8);
    base::StringReader unknown(newer);
    EXPECT_EQ(stores::readSteamAppInfo(unknown, {}, "english").error().message(), "unknown version 0x0756442a");
}

// A key of the string table stands for all its bytes each time an entry names it: what is kept of an entry spends
// from its budget, and what cannot lead to the art is read past without a copy.
TEST(Records, SteamAppInfoKeysOfTheStringTableCostWhatTheyHold) {
    const auto u32 = [](std::uint32_t value) {
        std::string bytes;
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
        return bytes;
    };
    // Keys 0 to 3; key 4 is a mebibyte long.
    const std::vector<std::string> keys = {"appinfo", "common", "header_image", "english", std::string(1 << 20, 'k')};
    // Builds a file with the single app 10. Entries name their keys by position in the table: 0
    // opens appinfo, 1 opens common, and below may open one more block inside. Then come count
    // short strings, each under key 4, so each costs 11 bytes in the file but stands for a
    // mebibyte.
    const auto file = [&](std::string_view below, int count) {
        std::string data = std::string(1, '\0') + u32(0) + '\0' + u32(1) + std::string(below);
        for (int i = 0; i < count; ++i) data += '\x01' + u32(4) + "x.jpg" + '\0';
        // One end byte for each open block and one for the entry: 3 for appinfo and common, 4 when
        // below has opened another.
        data += std::string(below.empty() ? 3 : 4, '\x08');  // and the entry's own end
        const std::string entry = std::string(60, '\0') + data;
        // The app's number and the length of its entry come ahead of the entry, and a zero in
        // place of a number ends the list.
        const std::string entries = u32(10) + u32(static_cast<std::uint32_t>(entry.size())) + entry + u32(0);
        std::string table = u32(static_cast<std::uint32_t>(keys.size()));
        for (const std::string& key : keys) table += key + '\0';
        // The header takes 16 bytes: the version, one more number, and the table's position as a
        // low and a high half. The table follows the entries, so it starts at 16 plus their size.
        return u32(0x07564429) + u32(1) + u32(static_cast<std::uint32_t>(16 + entries.size())) + u32(0) + entries + table;
    };
    // Under common/header_image, each is kept: 64 of them would hold 64 MiB.
    const std::string kept = file(std::string(1, '\0') + u32(2), 64);
    base::StringReader keptReader(kept);
    auto refused = stores::readSteamAppInfo(keptReader, {"10"}, "english");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().isTooLarge()) << refused.error().message();
    // The message names the app whose entry spent the budget.
    EXPECT_TRUE(refused.error().message().starts_with("app 10: reading it would take more than ")) << refused.error().message();
    // Straight under common, none can lead to the art: 4096 of them are read past.
    const std::string passed = file("", 4096);
    // Copying each key would take 4096 times 1 MiB, or 4 GiB, and go past the budget that 64 of
    // them exceed above. Success therefore shows that the keys were not charged.
    base::StringReader passedReader(passed);
    auto art = stores::readSteamAppInfo(passedReader, {"10"}, "english");
    ASSERT_TRUE(art) << art.error().message();
    EXPECT_TRUE(art->at("10").headers.empty());
}

TEST(Records, SteamMostRecentUser) {
    // The answer is the account number, which is the long id less 76561197960265728:
    // 76561198000000001 gives 39734273. The mark wins over the later login of the other user, and
    // its key is found in any letter case.
    EXPECT_EQ(stores::readSteamMostRecentUser(R"("users" { "76561198000000005" { "MostRecent" "0" "Timestamp" "9" }
        "76561198000000001" { "mostrecent" "1" "Timestamp" "1" } })").value(), "39734273");
    // Without the mark, the latest login.
    EXPECT_EQ(stores::readSteamMostRecentUser(R"("users" { "76561198000000005" { "Timestamp" "9" }
        "76561198000000001" { "Timestamp" "1" } })").value(), "39734277");
    // No users is a valid answer, an empty string. The id 12 below is smaller than the base that
    // is taken off, so it fails instead of wrapping round to a huge number.
    EXPECT_EQ(stores::readSteamMostRecentUser(R"("users" { })").value(), "");
    EXPECT_FALSE(stores::readSteamMostRecentUser(R"("users" { "12" { "MostRecent" "1" } })"));
}

TEST(Records, GogInfoPlayTasks) {
    // A game id may be a number or a string and comes out as text either way. Tasks that open a
    // web address are passed over, the first file task wins over later ones, and its path is
    // turned to forward slashes.
    auto first = stores::readGogInfo(R"({"gameId": 5, "rootGameId": "5", "name": "N",
        "playTasks": [{"type": "URLTask", "link": "x"}, {"type": "FileTask", "path": "a\\b.exe"}, {"type": "FileTask", "path": "c.exe"}]})");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->gameID, "5");
    EXPECT_EQ(first->rootGameID, "5");
    EXPECT_EQ(first->executable, "a/b.exe");
    EXPECT_TRUE(first->playable);
    // A playTasks that is no list does not spoil the record; the game just counts as not playable.
    auto none = stores::readGogInfo(R"({"gameId": "6", "playTasks": "no"})");
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->playable);
    EXPECT_EQ(stores::readGogInfo("[1]").error().message(), "not an object");
}

TEST(Records, EpicItemsThatAreNoGames) {
    // The order of the tests shows here. An incomplete installation is skipped even in the games
    // category, an add-on passes if it can be launched, and CompatibleApps makes an item an engine
    // plugin whatever its category. An empty reason means that the item is kept.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"AppCategories": ["games"], "bIsIncompleteInstall": true})", "an incomplete installation"},
        {R"({"AppCategories": ["addons"]})", "an add-on"},
        {R"({"AppCategories": ["addons", "addons/launchable", "games"]})", ""},
        {R"({"AppCategories": ["plugins", "engine"]})", "an engine plugin"},
        {R"({"AppCategories": ["games"], "CompatibleApps": ["UE_5.1"]})", "an engine plugin"},
        {R"({"AppCategories": ["applications"]})", "not a game"},
        {R"({"AppCategories": ["games", "applications"], "AppName": "A"})", ""},
    };
    for (const auto& [json, skipped] : cases) EXPECT_EQ(stores::readEpicItem(json)->skipped, skipped) << json;
    // The second installation is the engine itself, known by its UE_ name, so one game is left.
    EXPECT_EQ(stores::readEpicLauncherInstalled(
                  R"({"InstallationList": [{"InstallLocation": "C:\\E\\A", "AppName": "A"}, {"InstallLocation": "C:\\UE", "AppName": "UE_5.0"}]})")
                  ->size(),
              1u);
}

TEST(Records, EaXboxItchAmazonAndLegendary) {
    // The only title is French, and it is used for want of another. The first launcher is a trial
    // and is passed over, and from the second path the bracketed registry part and the backslash
    // after it are cut.
    auto ea = stores::readEaInstallerData(
        "<game><metadata><localeInfo locale=\"fr_FR\"><title>F</title></localeInfo></metadata>"
        "<runtime><launcher><filePath>[HKLM\\x]Game.exe</filePath><trial>true</trial></launcher>"
        "<launcher><filePath>[HKLM\\x]\\bin\\Real.exe</filePath></launcher></runtime></game>");
    ASSERT_TRUE(ea) << ea.error().message();
    EXPECT_EQ(ea->name, "F");
    EXPECT_EQ(ea->executable, "bin/Real.exe");
    EXPECT_EQ(stores::readEaInstallerData("<other/>").error().message(), "no DiPManifest or game element");

    // The executable with the Id Game is chosen over the one listed first. A name that starts with
    // ms-resource: points to a text kept elsewhere, so it counts as no name.
    auto config = stores::readMicrosoftGameConfig(
        "<Game><ExecutableList><Executable Name=\"first.exe\"/><Executable Name=\"sub\\game.exe\" Id=\"Game\"/>"
        "</ExecutableList><ShellVisuals DefaultDisplayName=\"ms-resource:Name\"/></Game>");
    ASSERT_TRUE(config);
    EXPECT_EQ(config->executable, "sub/game.exe");
    EXPECT_EQ(config->name, "");
    auto appx = stores::readAppxManifest("<Package><Properties><DisplayName>Shown</DisplayName></Properties>"
                                         "<Applications><Application Executable=\"..\\out.exe\"/></Applications></Package>");
    ASSERT_TRUE(appx);
    EXPECT_EQ(appx->name, "Shown");
    EXPECT_EQ(appx->executable, "");  // it would leave the folder

    auto receipt = stores::readItchReceipt(*game::compress(R"({"game": {"id": 7, "title": "T", "coverUrl": "https://c/x.png"}})"));
    ASSERT_TRUE(receipt);
    EXPECT_EQ(receipt->gameID, "7");
    EXPECT_EQ(receipt->coverURL, "https://c/x.png");
    EXPECT_FALSE(stores::readItchReceipt("{\"game\": {}}"));
    // Only the path under the first actions table counts, not the one under other. Double quotes
    // decode the escape, so a\\b.exe becomes a\b.exe, and unlike in the readers above the
    // backslash is kept.
    EXPECT_EQ(stores::readItchToml("[[actions]]\nname = 'first'\npath = 'one.exe'\n[other]\npath = \"x\"\n"), "one.exe");
    EXPECT_EQ(stores::readItchToml("# none\n[[actions]]\nname = \"play\"\npath = \"a\\\\b.exe\"  \n"), "a\\b.exe");
    EXPECT_EQ(stores::readItchToml(""), "");

    // These files are read with the loose JSON rules, so the trailing commas do no harm.
    EXPECT_EQ(*stores::readFuelCommand("{\"Main\": {\"Command\": \"G.exe\",},}"), "G.exe");
    EXPECT_EQ(stores::readFuelCommand("{\"Main\": {}}").error().message(), "no Main.Command");

    auto apps = stores::readLegendaryInstalled(R"({"A": {"title": "T", "install_path": "C:\\A", "executable": "a.exe"}, "B": {"is_dlc": true}, "C": 3})");
    ASSERT_TRUE(apps);
    // B is an add-on and C is no object; both are passed over without failing the whole list.
    ASSERT_EQ(apps->size(), 1u);
    EXPECT_EQ((*apps)[0].appName, "A");
    EXPECT_EQ(stores::readHeroicGogInstalled("{}").error().message(), "no installed list");
}

TEST(Records, RelativeFilesStayInTheirFolder) {
    // Steps up are resolved first and the result is judged afterwards: a\..\b.exe stays inside and
    // becomes b.exe, while ..\x.exe leaves the folder and gives an empty string. In s\..\y:x.exe
    // the resolved name would begin like a drive, so it is refused. A path that ends at the folder
    // itself names no file.
    const std::pair<const char*, const char*> cases[] = {
        {"bin\\game.exe", "bin/game.exe"}, {".\\game.exe", "game.exe"}, {"a\\..\\b.exe", "b.exe"}, {"..\\x.exe", ""},
        {"C:\\x.exe", ""},                 {"/x.exe", ""},             {"", ""},                   {"a//b.exe", "a/b.exe"},
        {"s\\..\\y:x.exe", ""},          {".", ""},                  {"a\\..", ""},
    };
    for (const auto& [recorded, relative] : cases) EXPECT_EQ(stores::relativeFile(recorded), relative) << recorded;
    // The drive letter is made a capital, doubled separators become one and the last one is
    // dropped; quotes around the whole path go too.
    EXPECT_EQ(stores::drivePath("d:\\Games\\\\Foo\\"), "D:/Games/Foo");
    EXPECT_EQ(stores::drivePath("\"C:\\A B\""), "C:/A B");
    // Steps up stop at the drive.
    EXPECT_EQ(stores::drivePath("C:\\..\\.."), "C:");
    // Without a separator after the colon, the path would depend on the drive's current folder, so
    // it is refused. A network share has no drive letter at all.
    EXPECT_EQ(stores::drivePath("C:relative"), "");
    EXPECT_EQ(stores::drivePath("\\\\server\\share"), "");
}

}  // namespace
