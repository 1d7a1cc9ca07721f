/*
 * Turns the text of a games list into Game values and back, and packs such a text into C++ source.
 * readGames pulls five lines per entry through a small read-ahead, parses the image region and
 * builds the entry with NewGame; writeGames emits the five lines in the same order.
 * GenerateBuiltins passes the raw text through compress and spells the gzip bytes as a string
 * literal, without parsing the list first.
 */
#include "game/builtin.hpp"

#include <zlib.h>

namespace game {

Game NewGame(std::string name, std::string executableFile, std::string identifierFile,
             icon::ImageRegion iconImageRegion, std::string iconURL) {
    return Game{false, std::move(name), std::move(executableFile), std::move(identifierFile),
                std::move(iconImageRegion), std::move(iconURL)};
}

std::string describe(const Game& game) {
    return fmt::format("{{{} {} {} {} {} {}}}", game.Builtin, game.Name, game.ExecutableFile, game.IdentifierFile,
                       game.IconImageRegion.Serialize(), game.IconURL);
}

base::Result<std::vector<Game>> readGames(base::Reader& reader) {
    base::LineReader lines(reader);
    // Empty lines at the start of an entry are read ahead until a line with text shows that they are fields:
    // empty lines that end the list (an editor's habit) are no entry. The lines read ahead wait here.
    std::size_t heldEmpty = 0;
    bool heldLine = false;  // lines.line() is read ahead and not yet taken
    // Hands out the held empty lines first, then the held text line, then fresh ones, which is the
    // order they had in the input.
    const auto nextLine = [&](std::string& out) {
        if (heldEmpty > 0) {
            --heldEmpty;
            out.clear();
            return true;
        }
        if (heldLine) {
            heldLine = false;
            out = lines.line();
            return true;
        }
        if (!lines.next()) return false;
        out = lines.line();
        return true;
    };
    std::vector<Game> games;
    for (int entry = 0;; ++entry) {
        std::string fields[5];
        if (!nextLine(fields[0])) break;
        // Reading ahead is needed only with nothing held, as a held line proves that text follows.
        // For two empty lines and then "x", the first is fields[0], heldEmpty becomes 1 and "x" is
        // held, so fields[1] is empty and fields[2] is "x".
        if (fields[0].empty() && heldEmpty == 0 && !heldLine) {
            std::size_t empty = 0;
            while (lines.next() && lines.line().empty()) ++empty;
            if (lines.error() || lines.line().empty()) break;  // only empty lines were left
            heldEmpty = empty;
            heldLine = true;
        }
        for (int field = 1; field < 5; ++field) {
            if (!nextLine(fields[field])) {
                // Both numbers count from 0: a list of three lines of text fails with field 3 of
                // entry 0.
                return base::fail("readGame found incomplete entry: missing field {} of entry {}", field, entry);
            }
        }
        // "-" stands for the empty text in the region and URL fields.
        for (int field = 3; field < 5; ++field) {
            if (fields[field] == "-") fields[field].clear();
        }
        auto region = icon::ParseImageRegion(fields[3]);
        if (!region) return base::fail("readGame couldn't parse icon image region ({})", region.error());
        games.push_back(NewGame(std::move(fields[0]), std::move(fields[1]), std::move(fields[2]),
                                std::move(*region), std::move(fields[4])));
    }
    // A failed read ends the loop as the end of the input does, so the two are told apart here.
    if (lines.error()) return base::fail("readGame couldn't parse properties ({})", *lines.error());
    return games;
}

// Strictly less leaves one byte for the line feed.
bool fitsGamesListLine(std::string_view text) { return text.size() < base::defaultMaximumLineSize; }

base::Status writeGames(base::Writer& writer, const std::vector<GamePtr>& games) {
    // The whole list in one buffer, written in one call: a write per field made large lists slow to save.
    std::string text;
    for (const GamePtr& game : games) {
        const std::string region = game->IconImageRegion.Serialize();
        for (std::string_view field : {std::string_view(game->Name), std::string_view(game->ExecutableFile),
                                       std::string_view(game->IdentifierFile), std::string_view(region),
                                       std::string_view(game->IconURL)}) {
            text += field;
            text += '\n';
        }
    }
    if (text.empty()) return base::ok();
    if (auto written = writer.write(text); !written) {
        return base::fail("writeGames couldn't write field ({})", written.error());
    }
    return base::ok();
}

base::Result<std::string> compress(std::string_view properties) {
    z_stream stream{};
    // 16 added to the window bits makes zlib write a gzip header and trailer instead of its own.
    if (int rc = deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
        rc != Z_OK) {
        return base::fail("compress couldn't create writer ({})", zError(rc));
    }
    std::string out(deflateBound(&stream, static_cast<uLong>(properties.size())) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(properties.data()));
    stream.avail_in = static_cast<uInt>(properties.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    // Z_BUF_ERROR means only that no progress was possible, which zlib does not treat as fatal.
    if (int rc = deflate(&stream, Z_NO_FLUSH); rc != Z_OK && rc != Z_BUF_ERROR) {
        deflateEnd(&stream);
        return base::fail("compress couldn't write ({})", zError(rc));
    }
    // Z_STREAM_END alone shows that the trailer is out; Z_OK here would mean that the output
    // buffer ran full.
    if (int rc = deflate(&stream, Z_FINISH); rc != Z_STREAM_END) {
        deflateEnd(&stream);
        return base::fail("compress close writer ({})", zError(rc));
    }
    out.resize(out.size() - stream.avail_out);
    deflateEnd(&stream);
    return out;
}

base::Result<std::string> GenerateBuiltins(std::string_view properties) {
    auto compressed = compress(properties);
    if (!compressed) return base::fail("GenerateBuiltins couldn't compress properties ({})", compressed.error());
    static constexpr char digits[] = "0123456789abcdef";
    std::string source = "extern const char builtinGameProperties[] = \"";
    source.reserve(source.size() + compressed->size() * 4 + 2);
    // As unsigned char, 0x8b gives the digits 8 and b; a negative char would index before the
    // array.
    for (unsigned char byte : *compressed) {
        // A \x escape takes in all hex digits that follow it. Here a backslash or the closing
        // quote comes next, so it stops after two.
        source += "\\x";
        source += digits[byte >> 4];
        source += digits[byte & 15];
    }
    source += "\";";
    return source;
}

}  // namespace game
