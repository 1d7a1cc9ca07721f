/*
 * Builds the search request, downloads the page and scrapes it by plain text search, without an
 * HTML parser. nextTag steps through the div tags, getClasses tells which are marked, nextTagBody
 * cuts out the text behind them, and getURL reads that text as JSON. The scan hands around views
 * into the page, so the page string must outlive them, while the resulting URLs are copies. The
 * base URL is shared state behind a mutex, because searches may run on several threads.
 */
#include "imagesearch/google.hpp"

#include <mutex>

#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "imagesearch/http.hpp"

#ifndef MARROWLUME_SEARCH_HOST
#define MARROWLUME_SEARCH_HOST "www.google.com"
#endif

namespace imagesearch {
namespace {

constexpr std::size_t maximumResults = 100;

// The pieces are joined as adjacent string literals, so a host defined by the build must be a
// quoted literal without a scheme.
constexpr const char* defaultBaseURL = "https://" MARROWLUME_SEARCH_HOST;
std::mutex baseURLMutex;
std::string baseURL = defaultBaseURL;

// Returns a copy made under the lock, so a change of the base URL cannot touch the string a caller
// is still using.
std::string searchBaseURL() {
    std::lock_guard lock(baseURLMutex);
    return baseURL;
}

// Each byte that is not part of well-formed UTF-8 becomes U+FFFD, so such text still parses.
std::string toValidUTF8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
        const unsigned char c = byte(i);
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
        if (c < 0x80) length = 1;
        else if (c >= 0xC2 && c <= 0xDF) length = 2;
        else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            // These four cases narrow the second byte: after E0 and F0 they shut out overlong
            // forms, after ED the surrogates, and after F4 the values above U+10FFFF.
            if (c == 0xE0) low = 0xA0;
            if (c == 0xED) high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;
        }
        // A length of 0 marks a byte that cannot start a sequence (80 to C1, F5 to FF). The size
        // test comes before the loop, so a sequence cut off by the end of the text is never read
        // past it.
        bool valid = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const unsigned char next = byte(i + k);
            valid = k == 1 ? (next >= low && next <= high) : (next >= 0x80 && next <= 0xBF);
        }
        if (valid) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            out.append("\xEF\xBF\xBD");
            // Only one byte is skipped, so the bytes after it are judged afresh: E2 82 41 becomes
            // U+FFFD, U+FFFD and "A".
            i += 1;
        }
    }
    return out;
}

// Reads the member "ou" of a top-level object, the last matching member winning; null leaves it as it was.
class URLReader : public nlohmann::json_sax<nlohmann::json> {
public:
    // Clears the wait for a value without touching url_, and a bare null as the whole text is
    // accepted too, leaving url_ empty.
    bool null() override {
        if (depth_ == 1) pending_ = false;
        return true;
    }
    bool boolean(bool) override { return scalar(); }
    bool number_integer(number_integer_t) override { return scalar(); }
    bool number_unsigned(number_unsigned_t) override { return scalar(); }
    bool number_float(number_float_t, const string_t&) override { return scalar(); }
    bool binary(binary_t&) override { return scalar(); }
    bool string(string_t& value) override {
        if (depth_ == 0) {
            wrongType_ = true;
        } else if (depth_ == 1 && pending_) {
            url_ = value;
            pending_ = false;
        }
        return true;
    }
    // The outermost object arrives at depth 0 and is accepted. An object as the value of "ou" is a
    // wrong type, but parsing goes on, and getURL asks wrongType() afterwards.
    bool start_object(std::size_t) override {
        if (depth_ == 1) {
            if (pending_) wrongType_ = true;
            pending_ = false;
        }
        ++depth_;
        return true;
    }
    bool start_array(std::size_t) override {
        // Runs before depth_ rises, so the array is judged at the level where it stands: wrong at
        // the top or as "ou", ignored elsewhere.
        scalar();
        ++depth_;
        return true;
    }
    bool end_object() override {
        --depth_;
        return true;
    }
    bool end_array() override {
        --depth_;
        return true;
    }
    bool key(string_t& name) override {
        // Keys of nested objects leave pending_ alone, so {"a":{"ou":"x"}} yields no URL. Each key
        // of the outermost object sets it anew, for the value that follows.
        if (depth_ == 1) pending_ = base::equalsNoCase(name, "ou");
        return true;
    }
    // Returning false makes sax_parse report failure, which getURL turns into nullopt.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

    bool wrongType() const { return wrongType_; }
    const std::string& url() const { return url_; }

private:
    // A value other than a string, null or object: wrong at the top and as "ou", ignored elsewhere.
    bool scalar() {
        if (depth_ == 0 || (depth_ == 1 && pending_)) wrongType_ = true;
        if (depth_ == 1) pending_ = false;
        return true;
    }

    // Number of objects and arrays now open; 1 means directly inside the outermost one.
    int depth_ = 0;
    // Set while the next value at depth 1 belongs to "ou"; whatever value comes clears it.
    bool pending_ = false;
    bool wrongType_ = false;
    std::string url_;
};

}  // namespace

void setSearchBaseURLForTesting(std::string url) {
    std::lock_guard lock(baseURLMutex);
    baseURL = url.empty() ? std::string(defaultBaseURL) : std::move(url);
}

std::string escapeFormValue(std::string_view value) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        // Unsigned, so that the shift below gives an index from 0 to 15 even for bytes from 0x80
        // up: E9 becomes "%E9".
        const auto byte = static_cast<unsigned char>(c);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            out.push_back(c);
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(hex[byte >> 4]);
            out.push_back(hex[byte & 15]);
        }
    }
    return out;
}

std::string searchURL(std::string_view query) {
    return searchBaseURL() + "/search?q=" + escapeFormValue(query) + "&source=lnms&tbm=isch";
}

base::Result<std::vector<std::string>> searchGoogle(std::string_view query) {
    auto page = download(searchURL(query));
    if (!page) return base::fail("Search couldn't download URL ({})", page.error());
    // The bodies are views into *page, which stays alive until the function returns.
    std::vector<std::string> urls = extractURLs(findDIVContent(*page));
    if (urls.size() > maximumResults) urls.resize(maximumResults);
    return urls;
}

TagScan nextTag(std::string_view html) {
    const std::size_t start = html.find("<div");
    if (start == std::string_view::npos) return {{}, html, false};
    const std::size_t end = html.find('>', start);
    if (end == std::string_view::npos) return {{}, html, false};
    return {html.substr(start, end + 1 - start), html.substr(end + 1), true};
}

BodyScan nextTagBody(std::string_view html) {
    const std::size_t end = html.find("</div>");
    if (end == std::string_view::npos) return {{}, {}, false};
    // The rest begins with the closing tag itself, which cannot match "<div", so the next search
    // moves past it.
    return {html.substr(0, end), html.substr(end), true};
}

std::optional<std::vector<std::string_view>> getClasses(std::string_view tag) {
    static constexpr std::string_view opening = "class=\"";
    const std::size_t start = tag.find(opening);
    if (start == std::string_view::npos) return std::nullopt;
    const std::size_t first = start + opening.size();
    const std::size_t end = tag.find('"', first);
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view list = tag.substr(first, end - first);
    std::vector<std::string_view> classes;
    for (;;) {
        // For the last name there is no space, and substr with npos takes all that is left. Two
        // spaces in a row give an empty name between them: "a  b" splits into "a", "" and "b".
        const std::size_t space = list.find(' ');
        classes.push_back(list.substr(0, space));
        if (space == std::string_view::npos) break;
        list.remove_prefix(space + 1);
    }
    return classes;
}

bool stringSetContains(const std::vector<std::string_view>& strings, std::string_view value) {
    for (const std::string_view s : strings) {
        if (s == value) return true;
    }
    return false;
}

std::vector<std::string_view> findDIVContent(std::string_view html) {
    std::vector<std::string_view> bodies;
    TagScan scan = nextTag(html);
    while (scan.found) {
        // After a div without the class the search resumes right behind its opening tag, so divs
        // nested in it are still visited.
        std::string_view next = scan.rest;
        const auto classes = getClasses(scan.tag);
        if (classes && stringSetContains(*classes, "rg_meta")) {
            const BodyScan body = nextTagBody(scan.rest);
            // Without a closing tag the rest is empty, so the next nextTag finds nothing and the
            // loop ends.
            next = body.rest;
            if (body.found) bodies.push_back(body.body);
        }
        scan = nextTag(next);
    }
    return bodies;
}

std::vector<std::string> extractURLs(const std::vector<std::string_view>& bodies) {
    std::vector<std::string> urls;
    for (const std::string_view body : bodies) {
        // A body that is not valid JSON or has the wrong shape is dropped without failing the
        // others.
        if (auto url = getURL(body)) urls.push_back(std::move(*url));
    }
    return urls;
}

std::optional<std::string> getURL(std::string_view body) {
    URLReader reader;
    const std::string text = toValidUTF8(body);
    if (!nlohmann::json::sax_parse(text, &reader) || reader.wrongType()) return std::nullopt;
    return reader.url();
}

}  // namespace imagesearch
