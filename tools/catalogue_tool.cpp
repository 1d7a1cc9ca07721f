// Maintenance tool: builds the readable built-in games list from the catalogue selection, the catalogue source
// table and its pictures, computing each picture identifier with the program's own decoder and hash.
//
//   catalogue_tool SOURCE_DIR SELECTION GAMES_LIST          writes GAMES_LIST
//   catalogue_tool --check SOURCE_DIR SELECTION GAMES_LIST  verifies GAMES_LIST, changes nothing
//
// SOURCE_DIR holds sources.tsv and the pictures it names. SELECTION has a header line and the columns
// local_file, name, identifier_file and region ("LEFT TOP SIZE", or empty for the centred square of the shorter
// side).
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/files.hpp"
#include "base/io.hpp"
#include "base/path.hpp"
#include "bitmap/codec.hpp"
#include "bitmap/compare.hpp"
#include "game/builtin.hpp"
#include "game/game.hpp"
#include "webresource/remotestore.hpp"

namespace {

using Row = std::map<std::string, std::string, std::less<>>;

// Keeps empty parts, so n separators always give n + 1 parts: "a||b" gives "a", "" and "b", and an
// empty text gives one empty part. The result is never empty.
std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(separator, start);
        parts.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

// A tab-separated table with a header line; every row keyed by the header's column names.
base::Result<std::vector<Row>> readTable(const std::string& path, const std::vector<std::string>& required) {
    auto text = base::readFile(path);
    if (!text) return base::fail("couldn't read {} ({})", path, text.error());
    std::vector<std::string> lines = split(*text, '\n');
    // A final newline leaves one empty part, which is not a row. An empty file also ends up with
    // no lines here and fails the next check. Blank lines elsewhere stay and count as rows with
    // one cell.
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    if (lines.empty()) return base::fail("{} has no header line", path);
    for (std::string& line : lines) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
    }
    const std::vector<std::string> header = split(lines[0], '\t');
    // Extra columns are allowed. Together with the cell count check below, this guarantees that
    // at() finds each required column in every row.
    for (const std::string& column : required) {
        if (std::find(header.begin(), header.end(), column) == header.end()) {
            return base::fail("{} has no column {}", path, column);
        }
    }
    std::vector<Row> rows;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> cells = split(lines[i], '\t');
        if (cells.size() != header.size()) {
            return base::fail("{} line {} has {} cells, not {}", path, i + 1, cells.size(), header.size());
        }
        Row row;
        for (size_t c = 0; c < cells.size(); ++c) row[header[c]] = cells[c];
        rows.push_back(std::move(row));
    }
    return rows;
}

// The source's relative path in the catalogue's form: "/" separators, no empty or "." elements ("./a.exe" is
// "a.exe"). Empty when the path cannot be one (absolute, "..", a backslash).
std::string relativePath(std::string_view path) {
    if (path.empty() || path.front() == '/' || path.find('\\') != std::string_view::npos) return {};
    std::string cleaned = base::cleanPath(path);
    // Rejects what cleanPath leaves over, such as a path that is only "." or one that still climbs
    // with "..".
    for (const std::string& element : split(cleaned, '/')) {
        if (element.empty() || element == "." || element == "..") return {};
    }
    return cleaned;
}

// The whole text must be a number: "12x", " 12", "+12" and an empty text fail, as does a value too
// large for 64 bits. A minus sign is accepted, so range checks are left to the caller.
base::Result<std::int64_t> parseNumber(std::string_view text) {
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return base::fail("malformed number {}", text);
    return value;
}

// Without an override, a 640x480 picture gives Size 480, Left 80 and Top 0. An odd remainder is
// rounded down, which puts the square nearer the left or top edge.
base::Result<icon::Region> chooseRegion(std::string_view override, int width, int height) {
    icon::Region region;
    if (override.empty()) {
        region.Size = std::min(width, height);
        region.Left = (width - region.Size) / 2;
        region.Top = (height - region.Size) / 2;
    } else {
        const std::vector<std::string> numbers = split(override, ' ');
        // Exactly one space must separate the numbers, since a doubled space yields an empty
        // fourth part.
        if (numbers.size() != 3) return base::fail("region {} is not LEFT TOP SIZE", override);
        // The order of these pointers is the order of the numbers in the text.
        std::int64_t* fields[] = {&region.Left, &region.Top, &region.Size};
        for (size_t i = 0; i < 3; ++i) {
            auto number = parseNumber(numbers[i]);
            if (!number) return base::fail("region {} ({})", override, number.error());
            *fields[i] = *number;
        }
    }
    // Applies to both branches. In a 640x480 picture "400 0 240" just fits, as 400 + 240 is 640,
    // while "401 0 240" fails. A picture with a zero side fails through Size < 1.
    if (region.Left < 0 || region.Top < 0 || region.Size < 1 || region.Left + region.Size > width ||
        region.Top + region.Size > height) {
        return base::fail("region {} {} {} lies outside the {}x{} picture", region.Left, region.Top, region.Size,
                          width, height);
    }
    return region;
}

// Checks one selection row against its source row and builds the game from both. The table checks
// come before the picture is read and decoded, and each error names the local file so that the row
// can be found.
base::Result<game::Game> makeGame(const std::string& sourceDirectory, const Row& selected,
                                  const std::map<std::string, Row, std::less<>>& sources) {
    const std::string& localFile = selected.at("local_file");
    auto found = sources.find(localFile);
    if (found == sources.end()) return base::fail("{} is not in sources.tsv", localFile);
    const Row& source = found->second;

    const std::string& name = source.at("name");
    // Both tables carry the name, and a mismatch means the row is paired with the wrong source.
    // Two empty names would agree, so emptiness is tested separately.
    if (name.empty() || name != selected.at("name")) {
        return base::fail("{}: the selection names it \"{}\", the source \"{}\"", localFile, selected.at("name"), name);
    }
    const std::string executable = relativePath(source.at("exe"));
    if (executable.empty()) return base::fail("{}: no usable executable in the source", localFile);

    // The identifier file is the executable or one of the files that the source checks.
    const std::string identifier = relativePath(selected.at("identifier_file"));
    // relativePath returns an empty string for an unusable path, so an empty identifier must not
    // count as a match; otherwise it would equal any unusable or empty entry in required_files.
    bool known = !identifier.empty() && identifier == executable;
    for (const std::string& file : split(source.at("required_files"), '|')) {
        if (!identifier.empty() && relativePath(file) == identifier) known = true;
    }
    // The source may write its paths loosely, but the selection must already use the normal form:
    // "./a.exe" is refused here even if a.exe is the executable.
    if (!known || identifier != selected.at("identifier_file")) {
        return base::fail("{}: identifier file \"{}\" is neither the executable nor a file that the source checks",
                          localFile, selected.at("identifier_file"));
    }

    const std::string& url = source.at("raw_url");
    if (!url.starts_with("https://")) return base::fail("{}: address \"{}\" is not https", localFile, url);

    const std::string picturePath = base::joinPath(sourceDirectory, localFile);
    auto bytes = base::readFile(picturePath);
    if (!bytes) return base::fail("{}: couldn't read picture ({})", localFile, bytes.error());
    auto picture = bitmap::Decode(*bytes);
    if (!picture) return base::fail("{}: couldn't decode picture ({})", localFile, picture.error());
    auto region = chooseRegion(selected.at("region"), picture->width(), picture->height());
    if (!region) return base::fail("{}: {}", localFile, region.error());

    // The hash is taken from the decoded picture, not from the file's bytes, so a change in what
    // Decode produces can change the identifiers in the list.
    const std::string id = webresource::encodeID(bitmap::ComputeHash(*picture));
    return game::NewGame(name, executable, identifier, icon::NewImageRegion(id, *region), url);
}

// Joins the two tables on local_file and returns the finished list as text. The first error ends
// the build, so no partial list is returned.
base::Result<std::string> buildList(const std::string& sourceDirectory, const std::string& selectionPath) {
    auto sourceRows = readTable(base::joinPath(sourceDirectory, "sources.tsv"),
                                {"local_file", "raw_url", "name", "exe", "required_files"});
    if (!sourceRows) return std::unexpected(sourceRows.error());
    std::map<std::string, Row, std::less<>> sources;
    // The key is copied before the row is moved, because a pair builds its first member first. If
    // a local_file repeats, emplace keeps the earlier row.
    for (Row& row : *sourceRows) sources.emplace(row.at("local_file"), std::move(row));

    auto selection = readTable(selectionPath, {"local_file", "name", "identifier_file", "region"});
    if (!selection) return std::unexpected(selection.error());

    std::vector<game::GamePtr> games;
    std::set<std::string, std::less<>> identifiers;
    std::set<std::string, std::less<>> pictures;
    for (const Row& selected : *selection) {
        // insert reports false in second when the value was already there, which makes it both the
        // test and the record.
        if (!pictures.insert(selected.at("local_file")).second) {
            return base::fail("{} is selected twice", selected.at("local_file"));
        }
        auto made = makeGame(sourceDirectory, selected, sources);
        if (!made) return std::unexpected(made.error());
        // Comes after makeGame because it uses the identifier of the finished game. Two games may
        // share an executable name, but not an identifier file.
        if (!identifiers.insert(made->IdentifierFile).second) {
            return base::fail("identifier file {} is used twice", made->IdentifierFile);
        }
        games.push_back(std::make_shared<const game::Game>(std::move(*made)));
    }
    base::StringWriter writer;
    if (auto written = game::writeGames(writer, games); !written) return std::unexpected(written.error());
    // text is a member of writer, so a plain return would copy it.
    return std::move(writer.text);
}

// The first entry in which two lists differ, for the check's message.
std::string describeDifference(const std::string& expected, const std::string& actual) {
    base::StringReader expectedReader(expected);
    base::StringReader actualReader(actual);
    auto want = game::readGames(expectedReader);
    auto have = game::readGames(actualReader);
    if (!have) return fmt::format("the list does not read ({})", have.error());
    for (size_t i = 0; i < std::min(want->size(), have->size()); ++i) {
        if (game::describe((*want)[i]) != game::describe((*have)[i])) {
            return fmt::format("entry {} is {} but should be {}", i, game::describe((*have)[i]),
                               game::describe((*want)[i]));
        }
    }
    // All shared entries agree at this point, so one list is the beginning of the other.
    if (want->size() != have->size()) return fmt::format("{} entries, not {}", have->size(), want->size());
    // Reached when the entries have equal descriptions, for example when only the layout of the
    // text differs.
    return "the bytes differ";
}

}  // namespace

// Returns 2 for wrong usage, 1 when building, reading, writing or the check fails, and 0 on
// success. The --check option counts only as the first argument.
int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    const bool check = !arguments.empty() && arguments.front() == "--check";
    if (check) arguments.erase(arguments.begin());
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: %s [--check] SOURCE_DIR SELECTION GAMES_LIST\n", argv[0]);
        return 2;
    }
    const std::string& sourceDirectory = arguments[0];
    const std::string& listPath = arguments[2];

    // Both modes build the complete list in memory first, so a bad table or picture leaves the
    // existing list file untouched.
    auto list = buildList(sourceDirectory, arguments[1]);
    if (!list) {
        std::fprintf(stderr, "catalogue_tool: %s\n", list.error().message().c_str());
        return 1;
    }
    base::StringReader reader(*list);
    // Reads the new list back before it is compared or written. value() throws if the text doesn't
    // parse, so such a list never reaches the file.
    const size_t count = game::readGames(reader).value().size();

    if (check) {
        auto committed = base::readFile(listPath);
        if (!committed) {
            std::fprintf(stderr, "catalogue_tool: %s\n", committed.error().message().c_str());
            return 1;
        }
        // The bytes decide, not the entries, so a list with the same games but different
        // formatting is also out of date.
        if (*committed != *list) {
            std::fprintf(stderr, "catalogue_tool: %s is out of date: %s\n", listPath.c_str(),
                         describeDifference(*list, *committed).c_str());
            return 1;
        }
        std::printf("%s matches the selection and the pictures (%zu definitions)\n", listPath.c_str(), count);
        return 0;
    }
    if (auto written = base::writeFile(listPath, *list); !written) {
        std::fprintf(stderr, "catalogue_tool: %s\n", written.error().message().c_str());
        return 1;
    }
    std::printf("wrote %zu definitions to %s\n", count, listPath.c_str());
    return 0;
}
