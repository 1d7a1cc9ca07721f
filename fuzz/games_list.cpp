// The games list reader: any bytes read whole or fail; what reads is written and read back to the same games.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/io.hpp"
#include "game/builtin.hpp"

namespace {

[[noreturn]] void fault(const char* what) {
    std::fprintf(stderr, "games list: %s\n", what);
    std::abort();
}

// A written text comes back without one trailing carriage return; "-" is the empty text in the URL line.
std::string afterRoundTrip(std::string_view text, bool url) {
    // The reader drops one carriage return before the line feed. A name read from "a\r\r\n" is
    // "a\r", is written as "a\r\n" and comes back as "a".
    if (text.ends_with('\r')) text.remove_suffix(1);
    // Must follow the removal above: a URL of "-\r" is written as "-\r\n", which reads back as "-"
    // and so as empty.
    if (url && text == "-") return {};
    return std::string(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    base::StringReader reader(input);
    auto games = game::readGames(reader);
    // Refusing the bytes is a valid outcome; only a list that was read has to survive the round
    // trip.
    if (!games) return 0;

    std::vector<game::GamePtr> pointers;
    for (const game::Game& g : *games) {
        if (g.Builtin) fault("a game read from a list is marked built-in");
        for (const std::string* text : {&g.Name, &g.ExecutableFile, &g.IdentifierFile, &g.IconURL}) {
            // Fields are stored one to a line, so a line feed inside one would shift all that
            // follow when the list is written.
            if (text->find('\n') != std::string::npos) fault("a field holds a line feed");
        }
        if (g.IconURL == "-") fault("the URL line \"-\" was not read as empty");
        pointers.push_back(std::make_shared<const game::Game>(g));
    }

    base::StringWriter writer;
    if (!game::writeGames(writer, pointers)) fault("writing to memory failed");
    // A list without games may be written as no text at all.
    if (!writer.text.empty() && !writer.text.ends_with('\n')) fault("a written list does not end in a line feed");
    base::StringReader again(writer.text);
    auto back = game::readGames(again);
    if (!back) fault("a written list does not read back");
    // Checked before the loop, which uses one index for both lists.
    if (back->size() != games->size()) fault("a written list reads back with another number of games");
    for (std::size_t i = 0; i < games->size(); ++i) {
        const game::Game& before = (*games)[i];
        const game::Game& after = (*back)[i];
        if (after.Name != afterRoundTrip(before.Name, false) ||
            after.ExecutableFile != afterRoundTrip(before.ExecutableFile, false) ||
            after.IdentifierFile != afterRoundTrip(before.IdentifierFile, false) ||
            after.IconImageRegion != before.IconImageRegion || after.IconURL != afterRoundTrip(before.IconURL, true)) {
            fault("a game changed on its way through the written list");
        }
    }
    return 0;
}
