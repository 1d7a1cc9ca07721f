/*
 * Parses a record's XML into a tree of elements with their attributes and text, in one pass with a
 * recursive-descent parser. One cursor moves through the text: the prolog is skipped, then each
 * element reads its attributes and content and calls itself for its children. Nesting depth and
 * estimated memory are checked on the way, so an oversized tree stops with an error while it is
 * being built. Namespace prefixes are dropped from the stored names, and lookups in the finished
 * tree ignore case.
 */
#include "stores/xml.hpp"

#include <cstdint>

#include "base/text.hpp"
#include "stores/budget.hpp"
#include "stores/text.hpp"

namespace stores {
namespace {

// The part after the last colon: "uap:VisualElements" gives "VisualElements".
std::string_view localName(std::string_view name) {
    const size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Character data with its references replaced; an unknown reference stays as written.
void appendDecoded(std::string& out, std::string_view text) {
    size_t at = 0;
    while (at < text.size()) {
        const size_t amp = text.find('&', at);
        if (amp == std::string_view::npos) {
            out.append(text.substr(at));
            return;
        }
        out.append(text.substr(at, amp - at));
        const size_t semicolon = text.find(';', amp);
        // A semicolon this far away belongs to no reference. Just the "&" is copied and the scan
        // goes on right behind it, so a real reference in the following text is still decoded.
        if (semicolon == std::string_view::npos || semicolon - amp > 12) {
            out.push_back('&');
            at = amp + 1;
            continue;
        }
        const std::string_view name = text.substr(amp + 1, semicolon - amp - 1);
        bool known = true;
        if (name == "lt") {
            out.push_back('<');
        } else if (name == "gt") {
            out.push_back('>');
        } else if (name == "amp") {
            out.push_back('&');
        } else if (name == "quot") {
            out.push_back('"');
        } else if (name == "apos") {
            out.push_back('\'');
        } else if (name.size() >= 2 && name[0] == '#') {
            const bool hex = name[1] == 'x' || name[1] == 'X';
            // "&#x41;" leaves "41", read as 4 * 16 + 1 = 65, the letter A.
            const std::string_view digits = name.substr(hex ? 2 : 1);
            std::uint32_t code = 0;
            known = !digits.empty();
            for (char c : digits) {
                int digit = -1;
                if (c >= '0' && c <= '9') digit = c - '0';
                if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
                if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
                // Testing the code before it is multiplied keeps it within 32 bits, however many
                // digits follow. A code that passes the limit with its last digit still counts as
                // known, and appendUtf8 turns it into U+FFFD.
                if (digit < 0 || code > 0x10FFFF) {
                    known = false;
                    break;
                }
                code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
            }
            if (known) appendUtf8(out, code);
        } else {
            known = false;
        }
        if (!known) out.append(text.substr(amp, semicolon - amp + 1));
        at = semicolon + 1;
    }
}

// Serves for one document: the cursor and the budget are not reset. Each method starts at the
// cursor and, when it succeeds, leaves it behind what it read.
class parser {
public:
    // The budget is set from the size of the text, with the byte order mark still counted.
    explicit parser(std::string_view text) : text_(text), budget_(text.size()) {
        if (text_.starts_with("\xEF\xBB\xBF")) text_.remove_prefix(3);
    }

    base::Result<XmlElement> document() {
        if (auto skipped = skipMisc(); !skipped) return std::unexpected(skipped.error());
        if (!text_.substr(at_).starts_with('<')) return base::fail("no root element");
        XmlElement root;
        // Parsing ends with the root element; what follows it is not looked at.
        if (auto parsed = element(root, 0); !parsed) return std::unexpected(parsed.error());
        return root;
    }

private:
    static bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    static bool isNameEnd(char c) { return isBlank(c) || c == '>' || c == '/' || c == '=' || c == '<'; }

    void skipBlanks() {
        while (at_ < text_.size() && isBlank(text_[at_])) ++at_;
    }

    bool startsWith(std::string_view prefix) const { return text_.substr(at_).starts_with(prefix); }

    // On failure the cursor stays where it was; `what` just names the construct in the error.
    base::Status skipPast(std::string_view end, std::string_view what) {
        const size_t found = text_.find(end, at_);
        if (found == std::string_view::npos) return base::fail("unclosed {}", what);
        at_ = found + end.size();
        return base::ok();
    }

    // Declarations, processing instructions, comments and a DOCTYPE (with its internal subset) before the root.
    base::Status skipMisc() {
        for (;;) {
            skipBlanks();
            if (startsWith("<?")) {
                if (auto s = skipPast("?>", "processing instruction"); !s) return s;
            } else if (startsWith("<!--")) {
                if (auto s = skipPast("-->", "comment"); !s) return s;
            } else if (startsWith("<!")) {
                // A ">" inside the brackets of a DOCTYPE does not end it: in <!DOCTYPE a [<!ENTITY
                // b "c">]> the first one is met at bracket depth 1. Entities declared there are
                // not kept, so references to them stay as written.
                int brackets = 0;
                for (++at_; at_ < text_.size(); ++at_) {
                    if (text_[at_] == '[') ++brackets;
                    if (text_[at_] == ']') --brackets;
                    if (text_[at_] == '>' && brackets <= 0) break;
                }
                if (at_ >= text_.size()) return base::fail("unclosed declaration");
                ++at_;
            } else {
                return base::ok();
            }
        }
    }

    // Empty when the cursor is already at a blank or a delimiter; the callers turn that into an
    // error.
    std::string_view name() {
        const size_t start = at_;
        while (at_ < text_.size() && !isNameEnd(text_[at_])) ++at_;
        return text_.substr(start, at_ - start);
    }

    // The cursor must be on the element's "<". The content is read up to the matching end tag, and
    // `out` may be left half filled on failure.
    base::Status element(XmlElement& out, int depth) {
        // Checked before anything else, since each level of nesting is also a level of recursion
        // on the stack.
        if (auto entered = RecordBudget::enter(depth); !entered) return entered;
        // The element's node with half again for a vector's spare room; its attributes and texts as they come.
        if (auto spent = budget_.spend(sizeof(XmlElement) * 3 / 2); !spent) return spent;
        ++at_;  // "<"
        // The name with its prefix is kept for the end tag, which must repeat it exactly.
        const std::string_view qualified = name();
        if (qualified.empty()) return base::fail("an element without a name");
        out.name = std::string(localName(qualified));
        for (;;) {
            skipBlanks();
            if (at_ >= text_.size()) return base::fail("unclosed element {}", qualified);
            if (startsWith("/>")) {
                at_ += 2;
                return base::ok();
            }
            if (text_[at_] == '>') {
                ++at_;
                break;
            }
            const std::string_view attribute = name();
            if (attribute.empty()) return base::fail("a malformed attribute in {}", qualified);
            skipBlanks();
            if (at_ >= text_.size() || text_[at_] != '=') return base::fail("attribute {} without a value", attribute);
            ++at_;
            skipBlanks();
            if (at_ >= text_.size() || (text_[at_] != '"' && text_[at_] != '\'')) {
                return base::fail("attribute {} without quotes", attribute);
            }
            const char quote = text_[at_++];
            // Just the quote that opened the value closes it, so the other kind may appear inside.
            const size_t end = text_.find(quote, at_);
            if (end == std::string_view::npos) return base::fail("unclosed attribute {}", attribute);
            // Two entries' size allows for the vector's spare room. The raw length is enough for
            // the decoded value, as no reference is shorter than its result: "&#0;" takes four
            // bytes and gives the three of U+FFFD.
            if (auto spent = budget_.spend(2 * sizeof(out.attributes.front()) + attribute.size() + end - at_); !spent) {
                return spent;
            }
            std::string value;
            appendDecoded(value, text_.substr(at_, end - at_));
            at_ = end + 1;
            out.attributes.emplace_back(std::string(localName(attribute)), std::move(value));
        }
        for (;;) {
            if (at_ >= text_.size()) return base::fail("unclosed element {}", qualified);
            if (startsWith("</")) {
                at_ += 2;
                const std::string_view closing = name();
                skipBlanks();
                // The comparison is exact, so <a:b> is not closed by </b>; blanks before the ">"
                // are allowed.
                if (closing != qualified || at_ >= text_.size() || text_[at_] != '>') {
                    return base::fail("element {} closed by {}", qualified, closing);
                }
                ++at_;
                // The list is complete, so spare room left from its growth can be given back.
                out.children.shrink_to_fit();
                return base::ok();
            }
            // Comments, CDATA and processing instructions also begin with "<", so they are tested
            // before a child element is assumed.
            if (startsWith("<!--")) {
                if (auto s = skipPast("-->", "comment"); !s) return s;
            } else if (startsWith("<![CDATA[")) {
                // The length of "<![CDATA[". The section's text is taken as it stands, with no
                // references replaced.
                at_ += 9;
                const size_t end = text_.find("]]>", at_);
                if (end == std::string_view::npos) return base::fail("unclosed CDATA section");
                out.text.append(text_.substr(at_, end - at_));
                at_ = end + 3;
            } else if (startsWith("<?")) {
                if (auto s = skipPast("?>", "processing instruction"); !s) return s;
            } else if (text_[at_] == '<') {
                XmlElement child;
                if (auto parsed = element(child, depth + 1); !parsed) return parsed;
                out.children.push_back(std::move(child));
            } else {
                // Text runs to the next "<" or the end. Pieces around children are joined, blanks
                // included: <a>x<b/>y</a> has the text "xy".
                const size_t end = std::min(text_.find('<', at_), text_.size());
                appendDecoded(out.text, text_.substr(at_, end - at_));
                at_ = end;
            }
        }
    }

    // A view of the caller's text, which must outlive the parser; names, values and texts are
    // copied into the tree.
    std::string_view text_;
    size_t at_ = 0;
    RecordBudget budget_;
};

}  // namespace

// The first direct child of that name, not a deeper one. The pointer leads into this element's own
// list and is valid while that list is unchanged.
const XmlElement* XmlElement::child(std::string_view name) const {
    for (const XmlElement& element : children) {
        if (base::equalsNoCase(element.name, name)) return &element;
    }
    return nullptr;
}

// A missing attribute and an empty one look the same. The view points into this element and must
// not outlive it.
std::string_view XmlElement::attribute(std::string_view name) const {
    for (const auto& [key, value] : attributes) {
        if (base::equalsNoCase(key, name)) return value;
    }
    return {};
}

base::Result<XmlElement> parseXml(std::string_view text) { return parser(text).document(); }

}  // namespace stores
