// The search result scraper: any page gives bodies that lie in the page, in page order, and URLs only from
// bodies that parse; form-value escaping of the query decodes back to the query.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "imagesearch/google.hpp"

namespace {

[[noreturn]] void fault(const char* what) {
    std::fprintf(stderr, "search page: %s\n", what);
    std::abort();
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Form decoding of what escapeFormValue writes; fails on anything it would not write.
bool unescapeFormValue(std::string_view text, std::string& out) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%') {
            if (i + 2 >= text.size()) return false;
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high < 0 || low < 0) return false;
            out.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                   c == '_' || c == '.' || c == '~') {
            out.push_back(c);
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view page(reinterpret_cast<const char*>(data), size);

    const std::vector<std::string_view> bodies = imagesearch::findDIVContent(page);
    const char* previousEnd = page.data();
    for (const std::string_view body : bodies) {
        if (body.data() < previousEnd || body.data() + body.size() > page.data() + page.size()) {
            fault("a body lies outside the page or out of order");
        }
        if (body.find("</div>") != std::string_view::npos) fault("a body holds a closing div tag");
        previousEnd = body.data() + body.size();
    }
    const std::vector<std::string> urls = imagesearch::extractURLs(bodies);
    if (urls.size() > bodies.size()) fault("more URLs than bodies");
    std::size_t parsed = 0;
    for (const std::string_view body : bodies) parsed += imagesearch::getURL(body).has_value();
    if (parsed != urls.size()) fault("extractURLs disagrees with getURL");
    // The whole input as one body, too: the JSON reader sees every shape of text.
    (void)imagesearch::getURL(page);

    const std::string escaped = imagesearch::escapeFormValue(page);
    std::string decoded;
    if (!unescapeFormValue(escaped, decoded) || decoded != page) fault("an escaped query does not decode back");
    return 0;
}
