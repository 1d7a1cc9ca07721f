// Hostile and malformed input through the real administration service on loopback: every request gets its
// error or refusal, the service goes on serving, and nothing outside ~/.marrowlume is written.
#include <gtest/gtest.h>

#include <zlib.h>

#include <nlohmann/json.hpp>

#include <optional>

#include "base/files.hpp"
#include "bitmap/codec.hpp"
#include "game/builtin.hpp"
#include "game/database.hpp"
#include "run.hpp"
#include "service.hpp"
#include "support/fake_http_server.hpp"
#include "support/http_client.hpp"
#include "support/pictures.hpp"
#include "support/temporary.hpp"
#include "webresource/remotestore.hpp"

#if defined(__SANITIZE_ADDRESS__)
// Memory that AddressSanitizer holds back after it was freed counts as resident: a smaller quarantine keeps the peak
// that the memory checks read close to the program's own.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=64"; }
#endif

namespace {

using json = nlohmann::json;
using testsupport::HttpCall;
using testsupport::HttpReply;
using testsupport::writeTestFile;

// ------------------------------------------------------------------------------------------- crafted data

void putBigEndian(std::string& bytes, size_t offset, std::uint32_t value) {
    // Most significant byte first, as PNG stores its integers: 17000 (0x4268) becomes 00 00 42 68.
    // The four bytes must already exist, since this overwrites and never grows the string.
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>(value >> (24 - 8 * i));
}

std::string pngChunk(std::string_view type, std::string_view data) {
    std::string chunk(4, '\0');
    putBigEndian(chunk, 0, static_cast<std::uint32_t>(data.size()));
    chunk += type;
    chunk += data;
    // The checksum covers the type and the data but not the length, hence the 4 bytes skipped.
    // With a wrong one a decoder could refuse the chunk before it reached the fault under test.
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(chunk.data() + 4), static_cast<uInt>(chunk.size() - 4));
    std::string tail(4, '\0');
    putBigEndian(tail, 0, static_cast<std::uint32_t>(crc));
    return chunk + tail;
}

// A zlib stream of `size` zero bytes, made without holding them.
std::string deflatedZeros(size_t size, int windowBits) {
    // windowBits chooses the wrapper: MAX_WBITS gives the zlib stream that PNG data needs, 16 +
    // MAX_WBITS gives gzip.
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY), Z_OK);
    const std::string zeros(1 << 20, '\0');
    std::string out;
    char buffer[1 << 16];
    size_t left = size;
    int flush = Z_NO_FLUSH;
    do {
        // Input is refilled only once deflate has used it all, from the same 1 MiB block each
        // time: 80 MiB takes 80 rounds, 1000 bytes a single one. The last refill switches to
        // Z_FINISH, after which no more input may be added.
        if (stream.avail_in == 0 && flush == Z_NO_FLUSH) {
            const size_t chunk = std::min(left, zeros.size());
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
            stream.avail_in = static_cast<uInt>(chunk);
            left -= chunk;
            if (left == 0) flush = Z_FINISH;
        }
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        deflate(&stream, flush);
        // Only the filled part of the buffer is kept. A full buffer may mean that more output
        // waits, so the loop ends only when a finishing call leaves room.
        out.append(buffer, sizeof buffer - stream.avail_out);
    } while (!(flush == Z_FINISH && stream.avail_out != 0));
    deflateEnd(&stream);
    return out;
}

// A PNG whose header claims `width` x `height` (8-bit grey unless told) and whose data is `idat`.
std::string craftedPNG(std::uint32_t width, std::uint32_t height, std::string_view idat, char bitDepth = 8,
                       char colorType = 0) {
    // An IHDR holds 13 bytes: width, height, bit depth, colour type, then compression, filter and
    // interlace methods, which stay 0, the standard compression and filter without interlacing.
    std::string header(13, '\0');
    putBigEndian(header, 0, width);
    putBigEndian(header, 4, height);
    header[8] = bitDepth;
    header[9] = colorType;
    return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", idat) + pngChunk("IEND", "");
}

// A real small picture of the format with the width and height in its header replaced.
std::string withDimensions(std::string_view format, std::uint16_t width, std::uint16_t height) {
    // The compressed data stays that of a 16 x 16 picture, so a decoder that believes the new
    // header runs out of data long before the claimed size.
    std::string bytes = testsupport::encodePicture(
        testsupport::greyPicture(16, 16, [](int x, int y) { return (x * 16 + y * 5) % 256; }), format);
    if (format == "jpeg") {
        const size_t sof = bytes.find("\xff\xc0");
        EXPECT_NE(sof, std::string::npos);
        // After the two marker bytes come a 2-byte length and a 1-byte precision, so the height
        // starts at 5 and the width at 7, both big-endian: 65500 (0xFFDC) is written as FF DC.
        bytes[sof + 5] = static_cast<char>(height >> 8);
        bytes[sof + 6] = static_cast<char>(height);
        bytes[sof + 7] = static_cast<char>(width >> 8);
        bytes[sof + 8] = static_cast<char>(width);
    } else {  // gif: the logical screen and the first image descriptor
        auto little = [&](size_t offset, std::uint16_t value) {
            bytes[offset] = static_cast<char>(value);
            bytes[offset + 1] = static_cast<char>(value >> 8);
        };
        little(6, width);
        little(8, height);
        const size_t descriptor = bytes.find('\x2c', 13);
        EXPECT_NE(descriptor, std::string::npos);
        // An image descriptor starts with its separator byte and 2-byte left and top positions,
        // which puts the width at 5 and the height at 7.
        little(descriptor + 5, width);
        little(descriptor + 7, height);
    }
    return bytes;
}

std::string gzipOf(std::string_view text) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives the worst case for this stream, so one Z_FINISH call has room for
    // everything and must return Z_STREAM_END; the surplus is cut off by total_out below.
    std::string out(deflateBound(&stream, static_cast<uLong>(text.size())) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Writes a body as the parse errors quote it, decimal byte values between brackets: "nul" is [110
// 117 108] and an empty body is [].
std::string byteList(std::string_view body) {
    std::string text = "[";
    for (size_t i = 0; i < body.size(); ++i) {
        if (i > 0) text += ' ';
        text += std::to_string(static_cast<unsigned char>(body[i]));
    }
    return text + "]";
}

// Makes a 32-character identifier that differs only in its last character. SetUp uses 'a' onward
// for stored pictures, '1' onward for downloaded ones and '0' for the gzip one; nine pictures
// reach '9', and a tenth would get ':'.
std::string pictureID(char digit) { return std::string(31, '0') + digit; }

// ------------------------------------------------------------------------------------------- the service

// The service over a home three levels below the temporary root, so that any "../" that escaped the state
// directory would still land inside the root, where the snapshot sees it.
class BadInput : public testing::Test {
protected:
    // Declared first because home and state are built from it, and members are destroyed in
    // reverse order, so the service and the picture server go before the directory does.
    testsupport::TemporaryDirectory root;
    std::string home = root.file("outer/inner/home");
    std::string state = home + "/.marrowlume";
    std::optional<reliability::HomeVariable> homeVariable;
    testsupport::FakeHttpServer pictures;
    std::string picture = testsupport::encodePicture(
        testsupport::greyPicture(40, 30, [](int x, int y) { return (x * 5 + y * 3) % 256; }), "png");
    std::string goodID;
    std::unique_ptr<reliability::AdminService> service;
    std::map<std::string, std::string> outside;
    std::string gamesBefore;

    // Pictures that no decoder may turn into pixels: each is stored under its own identifier and served on the
    // picture host, where a definition in games.txt points at it under a second identifier.
    struct Hostile {
        std::string name;
        std::string bytes;
        std::string decodeError;  // the decoder's words
    };
    std::vector<Hostile> hostile;
    // Called from SetUp, not from a constructor, so a derived fixture's override takes effect; the
    // base fixture has no hostile pictures.
    virtual std::vector<Hostile> hostilePictures() { return {}; }

    void SetUp() override {
        homeVariable.emplace(home);
        // The identifier comes from the decoded pixels, not the file's bytes; the stored file and
        // the download of /cover.png both answer to it.
        goodID = webresource::encodeID(bitmap::ComputeHash(*bitmap::Decode(picture)));
        writeTestFile(root.file("games/Alpha/alpha.exe"), "12345");
        writeTestFile(root.file("games/Alpha/data/alpha.pak"), "123");
        writeTestFile(state + "/settings.txt", root.file("games") + "/*");
        writeTestFile(state + "/images/" + goodID, picture);
        // Targets for escapes from the stores: a readable picture under a valid region name at every level.
        for (const char* level : {"outer", "outer/inner", "outer/inner/home"}) {
            // Three steps up from the icons or images directory is outer/inner, so
            // ../../../secret_0_0_8_8 would find a real picture there. A successful escape would
            // then show as an answer, not as a missing file.
            writeTestFile(root.file(level) + "/secret_0_0_8_8", picture);
            writeTestFile(root.file(level) + "/" + goodID, picture);
        }
        pictures.serve("/cover.png", picture);

        hostile = hostilePictures();
        // A definition takes five lines: name, executable, identifier file, picture identifier
        // with region, and address.
        std::string definitions = "Known Game\nalpha.exe\ndata/alpha.pak\n" + goodID + "_0_0_30_30\n" +
                                  pictures.url("/cover.png") + "\n";
        for (size_t k = 0; k < hostile.size(); ++k) {
            // Two ways in for the same bytes: the letter identifier is found in the images
            // directory, the digit one is not and has to be downloaded.
            writeTestFile(state + "/images/" + pictureID(char('a' + k)), hostile[k].bytes);
            const std::string path = "/hostile" + std::to_string(k);
            pictures.serve(path, testsupport::FakeResponse{200, hostile[k].bytes, "image/png", {}});
            definitions += "Hostile " + std::to_string(k) + "\nh.exe\nh" + std::to_string(k) + ".dat\n" +
                           pictureID(char('1' + k)) + "_0_0_8_8\n" + pictures.url(path) + "\n";
        }
        if (!hostile.empty()) {
            // 80 MiB of zeros sent as an 80 KB gzip transfer encoding.
            pictures.serve("/gzip-bomb", testsupport::FakeResponse{200, deflatedZeros(80u << 20, 16 + MAX_WBITS),
                                                                   "image/png", {{"Content-Encoding", "gzip"}}});
            definitions += "Gzip Bomb\ng.exe\ng.dat\n" + pictureID('0') + "_0_0_8_8\n" + pictures.url("/gzip-bomb") + "\n";
        }
        writeTestFile(state + "/games.txt", definitions);
        gamesBefore = definitions;

        auto started = reliability::AdminService::start();
        ASSERT_TRUE(started) << started.error().message();
        service = std::move(*started);
        // Taken after the start, so files made while starting don't count as changes.
        outside = reliability::snapshot(root.path(), "outer/inner/home/.marrowlume");
    }

    void TearDown() override {
        // SetUp's ASSERT returns early when the service couldn't start, and TearDown still runs
        // then.
        if (!service) return;
        EXPECT_EQ(call("/version").status, 200) << "the service stopped answering";
        // Stopped before the snapshot, so that writes made on the way down are compared too.
        service.reset();
        EXPECT_EQ(reliability::snapshot(root.path(), "outer/inner/home/.marrowlume"), outside)
            << "something outside the state directory changed";
    }

    HttpReply call(const std::string& target, const std::string& body = "",
                   std::vector<std::pair<std::string, std::string>> headers = {}) {
        HttpCall request;
        request.target = target;
        request.body = body;
        request.headers = std::move(headers);
        return testsupport::httpRequest(service->port(), request);
    }

    // The error record's text of a failed call; fails the test for anything but the error answer.
    std::string error(const std::string& target, const std::string& body = "") {
        HttpReply reply = call(target, body);
        // The checks are EXPECTs because ASSERT can't be used in a function that returns a value;
        // a reply without a proper record goes on to a placeholder text that no expected message
        // equals.
        EXPECT_EQ(reply.status, 404) << target << ": " << reply.body.substr(0, 300);
        EXPECT_EQ(reply.header("Content-Type"), "application/json; charset=utf-8");
        auto parsed = json::parse(reply.body, nullptr, false);
        if (parsed.is_discarded() || !parsed.is_object()) return "<no error record>";
        return parsed.value("error", "<no error member>");
    }

    std::string save(const std::string& name, const std::string& url, const std::string& region,
                     const std::string& identifierFile = "data/alpha.pak") {
        // dump() escapes the texts, so a line feed reaches the service as part of a valid string;
        // the region is pasted in as JSON, which lets a test give any numbers it likes.
        return R"({"save":true,"installation":{"path":")" + root.file("games/Alpha") + R"("},"game":{"name":)" +
               json(name).dump() + R"(,"executableFile":"alpha.exe","identifierFile":)" + json(identifierFile).dump() +
               R"(,"iconURL":)" + json(url).dump() + R"(,"iconRegion":)" + region + "}}";
    }

    std::string storedGames() { return testsupport::readTestFile(state + "/games.txt"); }
};

TEST_F(BadInput, MalformedAndDeeplyNestedBodiesGetTheParseErrorOfTheirRoute) {
    // A parser that recursed once per bracket would risk exhausting the stack at this depth.
    const std::string deep(100000, '[');
    const std::vector<std::string> bodies = {
        "",
        "{",
        "nul",
        "\"\xff\xfe\"",                                // not UTF-8
        "{\"a\":1} trailing",                          // more than one value
        deep,                                          // unterminated, 100,000 levels
        deep + std::string(100000, ']'),               // well formed, 100,000 levels, of the wrong kind everywhere
        "{\"game\":{\"iconRegion\":{\"left\":1e400}}}",  // a number beyond any type
        std::string("\0\0\0\0", 4),
    };
    for (const char* route : {"deleteGame", "installationGame", "setInstallationGame", "images", "setDirectories"}) {
        for (const std::string& body : bodies) {
            if (std::string_view(route) == "images" && body.starts_with("{\"game\"")) continue;  // would search
            const std::string message = error(std::string("/") + route, body);
            // The answer quotes the received bytes: "{" sent to deleteGame gives deleteGame
            // couldn't parse [123] followed by the parser's reason in parentheses, which isn't
            // compared.
            const std::string expected = std::string(route) + " couldn't parse " + byteList(body) + " (";
            EXPECT_TRUE(message.starts_with(expected) && message.ends_with(")"))
                << route << " with " << body.substr(0, 40) << ": " << message.substr(0, 200);
        }
    }
    EXPECT_EQ(storedGames(), gamesBefore);
    EXPECT_EQ(testsupport::readTestFile(state + "/settings.txt"), root.file("games") + "/*");
}

TEST_F(BadInput, DefinitionsThatTheGamesListCannotHoldAreNotSaved) {
    // Each would be stored by the letter of the route, and the next start would fail to read games.txt.
    const std::vector<std::pair<std::string, std::string>> updates = {
        {"line feed in the name", save("Two\nLines", pictures.url("/cover.png"), R"({"left":0,"top":0,"size":20})")},
        {"line feed in the identifier file",
         save("Alpha", pictures.url("/cover.png"), R"({"left":0,"top":0,"size":20})", "data/alpha.pak\nx")},
        {"line feed in the address", save("Alpha", pictures.url("/cover.png") + "\n", R"({"left":0,"top":0,"size":20})")},
        {"negative left edge", save("Alpha", pictures.url("/cover.png"), R"({"left":-1,"top":0,"size":20})")},
        {"negative size", save("Alpha", pictures.url("/cover.png"), R"({"left":0,"top":0,"size":-20})")},
    };
    for (const auto& [name, body] : updates) {
        HttpReply reply = call("/setInstallationGame", body);
        EXPECT_EQ(reply.status, 200) << name << ": " << reply.body;
        // The request itself is well formed, so the refusal comes as status 200 with a saveStatus,
        // unlike the 404 of a body that can't be parsed.
        EXPECT_EQ(json::parse(reply.body).value("saveStatus", ""), "Error") << name;
        EXPECT_EQ(storedGames(), gamesBefore) << name;
    }
    EXPECT_EQ(json::parse(call("/games").body).size(), 1u);
    auto reopened = marrowlume::openDatabase();
    ASSERT_TRUE(reopened) << reopened.error().message();

    // The same definition without the faults is stored.
    HttpReply fine = call("/setInstallationGame", save("Alpha", pictures.url("/cover.png"), R"({"left":1,"top":2,"size":20})"));
    EXPECT_EQ(json::parse(fine.body).value("saveStatus", ""), "Complete");
    // The served cover.png hashes to goodID, and left 1, top 2 and size 20 become _1_2_20_20: the
    // one size serves as both width and height.
    EXPECT_NE(storedGames().find("Alpha\nalpha.exe\ndata/alpha.pak\n" + goodID + "_1_2_20_20\n"), std::string::npos);
    ASSERT_TRUE(marrowlume::openDatabase());
}

TEST_F(BadInput, BodiesOverTheCapAreFailedReadsThatChangeNothing) {
    // Left without the closing blank line, so each case can add its own framing header. Both
    // bodies are valid JSON lists of one path, so a service that accepted them would change
    // settings.txt. The first is exactly one byte too long: 2 + (maxBodyBytes - 3) + 2.
    const std::string head = "POST /setDirectories HTTP/1.1\r\nHost: localhost:" + std::to_string(service->port()) + "\r\n";
    // Declared too long: answered at once with the server's default, and the connection ends.
    const auto declared = reliability::rawExchange(
        service->port(), head + "Content-Length: " + std::to_string(webhost::maxBodyBytes + 1) + "\r\n\r\n",
        [](int socket) { reliability::sendAll(socket, "[\"" + std::string(webhost::maxBodyBytes - 3, 'x') + "\"]"); });
    // A read that fails isn't answered as a parse error: the reply is an empty 200, so only the
    // unchanged settings show that nothing was done.
    EXPECT_EQ(declared.status(), 200) << declared.bytes.substr(0, 200);
    EXPECT_EQ(declared.body(), "");
    EXPECT_TRUE(declared.closedByServer);
    // Chunked past the cap: cut off once the cap is passed.
    const auto chunked = reliability::rawExchange(service->port(), head + "Transfer-Encoding: chunked\r\n\r\n", [](int socket) {
        // The sizes are hexadecimal: 0x100002 is 1 MiB plus the two opening characters. With 17
        // more chunks and the two closing characters the body comes to 18 MiB and 4 bytes.
        const std::string chunk(1 << 20, 'x');
        // A failed send is expected once the server has cut the connection, so the sender just
        // stops.
        if (!reliability::sendAll(socket, "100002\r\n[\"" + chunk + "\r\n")) return;
        for (int i = 0; i < 17; ++i) {
            if (!reliability::sendAll(socket, "100000\r\n" + chunk + "\r\n")) return;
        }
        reliability::sendAll(socket, "2\r\n\"]\r\n0\r\n\r\n");
    });
    EXPECT_EQ(chunked.status(), 200) << chunked.bytes.substr(0, 200);
    EXPECT_EQ(chunked.body(), "");
    EXPECT_TRUE(chunked.closedByServer);
    EXPECT_EQ(testsupport::readTestFile(state + "/settings.txt"), root.file("games") + "/*");
}

TEST_F(BadInput, IconAddressesCannotLeaveTheStores) {
    // These names have the shape identifier_left_top_width_height, so they pass the region parser
    // and are stopped later, where the identifier can't be decoded.
    const std::string notStored = "icons couldn't get cached image (Fetch couldn't retrieve icon (Fetch couldn't get image "
                                  "(Fetch couldn't get remote store entry (Fetch couldn't decode ID))))";
    // The address is decoded once: %2e%2e arrives as two dots, while %252F becomes the text %2F
    // and no slash. Among the regions, 100000 parses and is refused for its size, whereas 2^64 - 1
    // already fails in the parser.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/icons/..", "icons received a malformed (ParseImageRegion found malformed ID: ..)"},
        {"/icons/%2e%2e", "icons received a malformed (ParseImageRegion found malformed ID: ..)"},
        {"/icons/%2e%2e%2fsettings.txt", "icons received a malformed (ParseImageRegion found malformed ID: ../settings.txt)"},
        {"/icons/.._0_0_8_8", notStored},
        {"/icons/..%2F..%2F..%2Fsecret_0_0_8_8", notStored},
        {"/icons/..%252F..%252F..%252Fsecret_0_0_8_8", notStored},
        {"/icons/..%5C..%5C..%5Csecret_0_0_8_8", notStored},
        {"/icons/..\\..\\..\\secret_0_0_8_8", notStored},
        {"/icons/%2Ftmp%2Fsecret_0_0_8_8", notStored},
        {"/icons/C:secret_0_0_8_8", notStored},
        {"/icons/" + goodID + "%00_0_0_8_8", notStored},
        {"/icons/" + goodID + "%2500_0_0_8_8", notStored},
        {"/icons/%00", "icons received a malformed (ParseImageRegion found malformed ID: " + std::string(1, '\0') + ")"},
        // Absurd regions of a stored picture.
        {"/icons/" + goodID + "_0_0_0_0", "icons couldn't get cached image (Fetch couldn't retrieve icon (Fetch couldn't "
                                          "create icon (cropAndScale found an empty region of size 0)))"},
        {"/icons/" + goodID + "_0_0_100000_100000",
         "icons couldn't get cached image (Fetch couldn't retrieve icon (Fetch couldn't create icon (cropAndScale found "
         "a region of size 100000 larger than 16384)))"},
        {"/icons/" + goodID + "_0_0_18446744073709551615_18446744073709551615",
         "icons received a malformed (ParseImageRegion found a malformed ID: " + goodID +
             "_0_0_18446744073709551615_18446744073709551615)"},
    };
    for (const auto& [target, expected] : cases) {
        HttpReply reply = call(target);
        EXPECT_EQ(reply.status, 404) << target;
        EXPECT_NE(reply.body, picture) << target;
        auto parsed = json::parse(reply.body, nullptr, false);
        ASSERT_FALSE(parsed.is_discarded()) << target << ": " << reply.body;
        EXPECT_EQ(parsed.value("error", ""), expected) << target;
    }
    // A region far outside the picture is a transparent icon, stored under its own name.
    const std::string far = "/icons/" + goodID + "_9223372036854775807_9223372036854775807_8_8";
    EXPECT_EQ(call(far).status, 200);
    // One icon, from the request just made: the refusals above stored nothing. The images
    // directory likewise still holds only the picture from SetUp.
    EXPECT_EQ(base::readDirectory(state + "/icons")->size(), 1u);
    EXPECT_EQ(base::readDirectory(state + "/images")->size(), 1u);
}

// The service with hostile pictures in its stores and on its picture host.
class BadPictures : public BadInput {
protected:
    std::vector<Hostile> hostilePictures() override {
        // The position in this list is the k of the identifiers, addresses and game names that
        // SetUp makes. A PNG row carries one filter byte, so full data for 17000 x 17000 grey is
        // 17000 * 17001 = 289,017,000 bytes. Bit depth 16 with colour type 6 is four 2-byte
        // channels: 6000 x 6000 is 36 megapixels, under the 64 allowed, but 288 MB at 8 bytes
        // each, while 4000 x 4000 takes 128 MB and fails only for lack of data.
        return {
            {"png claiming 65535 x 65535", craftedPNG(65535, 65535, deflatedZeros(1000, MAX_WBITS)),
             "png: the picture is 65535x65535 pixels (4295 megapixels), more than the 64 megapixels a picture may have"},
            {"png claiming 100000 x 1", craftedPNG(100000, 1, deflatedZeros(100001, MAX_WBITS)),
             "png: Invalid IHDR data"},
            // 17,000 x 17,000 grey: 289 MB of pixel data in a few hundred kilobytes.
            {"png bomb of 17000 x 17000", craftedPNG(17000, 17000, deflatedZeros(17000u * 17001u, MAX_WBITS)),
             "png: the picture is 17000x17000 pixels (289 megapixels), more than the 64 megapixels a picture may have"},
            // Within the size limit, but with almost no data behind the header.
            {"png claiming 4000 x 4000 without data", craftedPNG(4000, 4000, deflatedZeros(100, MAX_WBITS), 16, 6),
             "png: image data too short for 4000x4000"},
            // 16-bit: within the pixel limit, past the bytes a decoded picture may take.
            {"16-bit png claiming 6000 x 6000", craftedPNG(6000, 6000, deflatedZeros(100, MAX_WBITS), 16, 6),
             "png: the picture is 6000x6000 pixels of 8 bytes each (288 MB decoded), more than the 256 MB a picture may take"},
            {"jpeg claiming 65500 x 65500", withDimensions("jpeg", 65500, 65500), "jpeg: the picture is 65500x65500 pixels (4290 megapixels), more than the 64 megapixels a picture may have"},
            {"gif claiming 65535 x 65535", withDimensions("gif", 65535, 65535), "gif: the picture is 65535x65535 pixels (4295 megapixels), more than the 64 megapixels a picture may have"},
            {"jpeg claiming 8000 x 8000 without data", withDimensions("jpeg", 8000, 8000),
             "jpeg: Corrupt JPEG data: premature end of data segment"},
            {"gif claiming 8000 x 8000 without data", withDimensions("gif", 8000, 8000),
             "gif: image data too short for 8000x8000"},
        };
    }
};

TEST_F(BadPictures, WithAbsurdDimensionsAreRefusedBeforeTheyCostMemory) {
    const std::string prefix = "icons couldn't get cached image (Fetch couldn't retrieve icon (Fetch couldn't ";
    // Each picture goes in by three ways: from the images directory, through a definition's
    // download and through a save. The decoder's words must come out the same in the first two.
    for (size_t k = 0; k < hostile.size(); ++k) {
        SCOPED_TRACE(hostile[k].name);
        // Stored: decoded for cropping.
        EXPECT_EQ(error("/icons/" + pictureID(char('a' + k)) + "_0_0_8_8"),
                  prefix + "create icon (cropAndScale couldn't decode image (" + hostile[k].decodeError + "))))");
        // Downloaded for a definition: decoded for its identifier.
        EXPECT_EQ(error("/icons/" + pictureID(char('1' + k)) + "_0_0_8_8"),
                  prefix + "get image (Fetch couldn't get remote store entry (Fetch couldn't download (getID couldn't "
                           "decode image (" + hostile[k].decodeError + "))))))");
        // Chosen in the editor: the save fails.
        HttpReply saved = call("/setInstallationGame", save("Alpha", pictures.url("/hostile" + std::to_string(k)),
                                                            R"({"left":0,"top":0,"size":8})"));
        EXPECT_EQ(json::parse(saved.body).value("saveStatus", ""), "Error");
    }
    // A transfer encoding that inflates past the download limit.
    EXPECT_EQ(error("/icons/" + pictureID('0') + "_0_0_8_8"),
              prefix + "get image (Fetch couldn't get remote store entry (Fetch couldn't download (Fetch couldn't "
                       "download content (download couldn't copy content (response body exceeds 67108864 bytes)))))))");
    EXPECT_EQ(storedGames(), gamesBefore);
    // No icon file may remain from a request that failed. The memory bound after it is telling
    // because the pixels of the 17000 x 17000 picture alone would take 289 MB, more than 256 MiB
    // (268 MB).
    EXPECT_EQ(base::readDirectory(state + "/icons")->size(), 0u);
    // Refused before their pixels were allocated.
    EXPECT_LT(reliability::peakResidentBytes(), 256L << 20);
}

TEST_F(BadInput, ForeignOriginsChangeNothing) {
    const std::string own = service->origin();
    // An origin has to match exactly: a longer host, https in place of http, and capitals, though
    // host names ignore case, are all refused. An Origin header that is present but empty is
    // refused as well, and so is same-site, which isn't same-origin.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"Origin", "null"},
        {"Origin", ""},
        {"Origin", own + ".evil.example"},
        {"Origin", "https" + own.substr(4)},
        {"Origin", "HTTP://LOCALHOST:" + std::to_string(service->port())},
        {"Sec-Fetch-Site", "same-site"},
    };
    for (const auto& header : refused) {
        HttpReply reply = call("/setDirectories", "[\"/elsewhere\"]", {header});
        EXPECT_EQ(reply.status, 404) << header.first << ": " << header.second;
        EXPECT_TRUE(json::parse(reply.body).value("error", "").starts_with("Forbidden origin ")) << reply.body;
    }
    EXPECT_EQ(testsupport::readTestFile(state + "/settings.txt"), root.file("games") + "/*");
    // The service's own origin is let through, so the refusals above came from the headers and not
    // from the route.
    EXPECT_EQ(call("/setDirectories", "[\"" + root.file("games") + "/*\"]", {{"Origin", own}}).status, 200);
}

// The built-in catalogue's gzip data, damaged or inflating without end, fails the database without reading
// everything into memory.
TEST(CatalogueData, DamagedOrInflatingBuiltinsFailTheDatabase) {
    testsupport::TemporaryDirectory dir;
    const std::string list = "Game\ngame.exe\ngame.exe\n" + pictureID('1') + "_0_0_8_8\nhttp://example/x.png\n";
    const std::string good = gzipOf(list + list);
    // The undamaged data loads first, so the failures below come from the damage.
    ASSERT_TRUE(game::NewDatabase(dir.file("games.txt"), good));
    // The peak never falls and may already be high from earlier tests, so only its growth is
    // checked.
    const long before = reliability::peakResidentBytes();
    // The first case loses exactly the 8-byte gzip trailer of checksum and length, so all games
    // can be inflated and the failure comes while reading. Five bytes are less than the 10-byte
    // gzip header, so there the decompressor can't even be created.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {good.substr(0, good.size() - 8),
         "NewDatabase couldn't load builtin games (loadBuiltins couldn't read games (readGame"},
        {good.substr(0, 5), "NewDatabase couldn't load builtin games (loadBuiltins couldn't create decompressor ("},
        {std::string(), "NewDatabase couldn't load builtin games (loadBuiltins couldn't create decompressor ("},
        // 256 MiB of zeros in 250 KB: one endless line.
        {deflatedZeros(256u << 20, 16 + MAX_WBITS),
         "NewDatabase couldn't load builtin games (loadBuiltins couldn't read games (readGame couldn't parse properties ("},
    };
    for (const auto& [data, expected] : cases) {
        auto database = game::NewDatabase(dir.file("games.txt"), data);
        ASSERT_FALSE(database);
        EXPECT_TRUE(database.error().message().starts_with(expected)) << database.error().message();
    }
    // Holding the whole 256 MiB line would exceed this, so the reader has to give up before its
    // end.
    EXPECT_LT(reliability::peakResidentBytes() - before, 64L << 20);
}

}  // namespace
