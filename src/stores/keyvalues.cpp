/*
 * Parses key-values text in one forward pass: the tokenizer cuts it into braces, strings and
 * conditions, and parsePairs calls itself for each nested block to build a tree of KeyValue nodes.
 * All levels share one tokenizer, which keeps the reading position, and one RecordBudget, which is
 * charged for every entry before it is stored. The first error ends the parse and is handed up
 * through the levels, so a caller gets a whole tree or none. Lookups in the tree are linear and
 * follow the order of the text.
 */
#include "stores/keyvalues.hpp"

#include <optional>

#include "base/text.hpp"
#include "stores/budget.hpp"

namespace stores {
namespace {

// A default token is the end of the text. `quoted` matters to parsePairs, which treats only a bare
// #include or #base as a directive.
struct token {
    enum class Kind { End, Open, Close, String, Condition };
    Kind kind = Kind::End;
    std::string text;
    bool quoted = false;
};

class tokenizer {
public:
    explicit tokenizer(std::string_view text) : text_(text) {
        // A UTF-8 byte order mark would otherwise become part of the first key.
        if (text_.starts_with("\xEF\xBB\xBF")) text_.remove_prefix(3);
    }

    base::Result<token> next() {
        if (peeked_) {
            token t = std::move(*peeked_);
            peeked_.reset();
            return t;
        }
        return read();
    }

    // The pointer leads into peeked_ and is good only until next(), which moves the token out and
    // clears it. Peeking twice gives the same token; a failed read stores nothing.
    base::Result<const token*> peek() {
        if (!peeked_) {
            auto t = read();
            if (!t) return std::unexpected(t.error());
            peeked_ = std::move(*t);
        }
        return &*peeked_;
    }

    // Counted from 1, and as far as the reader has got, a peeked token included.
    size_t line() const { return line_; }

private:
    base::Result<token> read() {
        skipBlanksAndComments();
        if (at_ >= text_.size()) return token{};
        const char c = text_[at_];
        if (c == '{') return single(token::Kind::Open);
        if (c == '}') return single(token::Kind::Close);
        if (c == '"') return quoted();
        // The token's text is what stands between the brackets: [$OSX] gives "$OSX". This is
        // tested only where a token begins, so a bracket within a bare string stays part of that
        // string.
        if (c == '[') {
            const size_t end = text_.find(']', at_);
            if (end == std::string_view::npos) return base::fail("unclosed condition on line {}", line_);
            token t{token::Kind::Condition, std::string(text_.substr(at_ + 1, end - at_ - 1)), false};
            at_ = end + 1;
            return t;
        }
        // A bare string ends at a blank, quote or brace, so key{ gives a string and then an
        // opening brace. The first character can be none of these here, so at least one is taken
        // and the reader moves on.
        token t{token::Kind::String, {}, false};
        while (at_ < text_.size() && !isBlank(text_[at_]) && text_[at_] != '"' && text_[at_] != '{' &&
               text_[at_] != '}') {
            t.text.push_back(text_[at_++]);
        }
        return t;
    }

    token single(token::Kind kind) {
        ++at_;
        return token{kind, {}, false};
    }

    base::Result<token> quoted() {
        // Kept for the error: an unclosed quote runs to the end of the text, where line_ no longer
        // tells where it began.
        const size_t startLine = line_;
        token t{token::Kind::String, {}, true};
        ++at_;
        while (at_ < text_.size()) {
            char c = text_[at_++];
            if (c == '"') return t;
            if (c == '\n') ++line_;
            // The character after the backslash is consumed here, so an escaped quote never
            // reaches the test that ends the string.
            if (c == '\\' && at_ < text_.size()) {
                c = text_[at_++];
                switch (c) {
                    case 'n': c = '\n'; break;
                    case 't': c = '\t'; break;
                    case 'r': c = '\r'; break;
                    default: break;  // "\\" and "\"" are the character itself, as is any other
                }
            }
            t.text.push_back(c);
        }
        return base::fail("unclosed string from line {}", startLine);
    }

    static bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

    void skipBlanksAndComments() {
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == '\n') {
                ++line_;
                ++at_;
            } else if (isBlank(c)) {
                ++at_;
            } else if (c == '/') {
                while (at_ < text_.size() && text_[at_] != '\n') ++at_;
            } else {
                break;
            }
        }
    }

    std::string_view text_;
    size_t at_ = 0;
    size_t line_ = 1;
    std::optional<token> peeked_;
};

// A condition as Windows sees it: terms joined by "||" and "&&" ("&&" binding closer), each a name with an
// optional "!". $WIN32, $WINDOWS and $WIN64 hold; every other platform does not.
bool conditionHolds(std::string_view condition) {
    const auto trim = [](std::string_view text) {
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
        return text;
    };
    const auto term = [&](std::string_view text) {
        text = trim(text);
        bool negated = false;
        // Each mark flips the result, so "!!$WIN32" holds again.
        while (text.starts_with('!')) {
            negated = !negated;
            text = trim(text.substr(1));
        }
        const bool holds = base::equalsNoCase(text, "$WIN32") || base::equalsNoCase(text, "$WINDOWS") ||
                           base::equalsNoCase(text, "$WIN64");
        return holds != negated;
    };
    // The outer loop takes the "||" alternatives and the inner one the "&&" terms. For
    // "$OSX||$WIN32&&!$X360" the first alternative fails; in the second both terms hold, so the
    // whole does. An empty condition is one empty term, which does not hold.
    size_t start = 0;
    for (;;) {
        const size_t end = std::min(condition.find("||", start), condition.size());
        const std::string_view alternative = condition.substr(start, end - start);
        bool all = true;
        size_t from = 0;
        for (;;) {
            const size_t stop = std::min(alternative.find("&&", from), alternative.size());
            all = all && term(alternative.substr(from, stop - from));
            if (stop == alternative.size()) break;
            from = stop + 2;
        }
        if (all) return true;
        if (end == condition.size()) return false;
        start = end + 2;
    }
}

// Fills `into` with pairs up to the closing brace, which is consumed, or at the top level up to
// the end of the text. `inBraces` says which of the two ends is right; the other is an error.
base::Status parsePairs(tokenizer& tokens, KeyValue& into, int depth, bool inBraces, RecordBudget& budget) {
    if (auto entered = RecordBudget::enter(depth); !entered) return entered;
    for (;;) {
        auto key = tokens.next();
        if (!key) return std::unexpected(key.error());
        switch (key->kind) {
            case token::Kind::End:
                if (inBraces) return base::fail("missing }} at the end");
                return base::ok();
            case token::Kind::Close:
                if (!inBraces) return base::fail("unexpected }} on line {}", tokens.line());
                return base::ok();
            case token::Kind::Open: return base::fail("unexpected {{ on line {}", tokens.line());
            case token::Kind::Condition: return base::fail("condition without a key on line {}", tokens.line());
            case token::Kind::String: break;
        }
        // The directive's value is still read below, or it would be taken for the next key; the
        // pair is dropped at the end.
        const bool directive = !key->quoted && (base::equalsNoCase(key->text, "#include") ||
                                                base::equalsNoCase(key->text, "#base"));
        auto value = tokens.next();
        if (!value) return std::unexpected(value.error());
        bool holds = true;
        // A condition may stand between a key and its value, as in "key" [$WIN32] { }, as well as
        // after the value. When both are there, both must hold.
        if (value->kind == token::Kind::Condition) {
            holds = conditionHolds(value->text);
            value = tokens.next();
            if (!value) return std::unexpected(value.error());
        }
        KeyValue entry;
        entry.key = std::move(key->text);
        if (value->kind == token::Kind::String) entry.value = std::move(value->text);
        // Charged before going into a block, so a parent is paid for ahead of its children.
        // Entries left out later are charged too.
        if (auto spent = budget.spend(KeyValueCost(entry)); !spent) return spent;
        if (value->kind == token::Kind::Open) {
            entry.object = true;
            // A block is parsed even if its condition is false, since that is how its closing
            // brace is found; an error inside it still fails the whole text.
            if (auto nested = parsePairs(tokens, entry, depth + 1, true, budget); !nested) return nested;
            entry.children.shrink_to_fit();
        } else if (value->kind != token::Kind::String) {
            return base::fail("missing value for {} on line {}", entry.key, tokens.line());
        }
        // Only peeked at: unless it is a condition, this token is the next key or the closing
        // brace, which the loop must read itself.
        auto after = tokens.peek();
        if (!after) return std::unexpected(after.error());
        if ((*after)->kind == token::Kind::Condition) {
            holds = holds && conditionHolds((*after)->text);
            (void)tokens.next();
        }
        if (holds && !directive) into.children.push_back(std::move(entry));
    }
}

}  // namespace

std::uint64_t KeyValueCost(const KeyValue& entry) {
    // Texts up to this length add nothing to the cost; one of 20 characters adds 21, its
    // terminator included.
    constexpr size_t shortString = 15;
    std::uint64_t cost = sizeof(KeyValue) * 3 / 2;
    for (const std::string* text : {&entry.key, &entry.value}) {
        if (text->size() > shortString) cost += text->size() + 1;
    }
    return cost;
}

// Blocks and leaves both match, and of duplicates the first wins. The pointer leads into
// `children` and is lost when that vector changes.
const KeyValue* KeyValue::find(std::string_view name) const {
    for (const KeyValue& child : children) {
        if (base::equalsNoCase(child.key, name)) return &child;
    }
    return nullptr;
}

// Unlike find, this passes over a block of the same name and goes on to a later leaf. The view
// points into the child's own string.
std::string_view KeyValue::text(std::string_view name) const {
    for (const KeyValue& child : children) {
        if (!child.object && base::equalsNoCase(child.key, name)) return child.value;
    }
    return {};
}

// The root stands for the text itself and has no key. Tokens copy their characters, so the result
// does not depend on `text` afterwards.
base::Result<KeyValue> parseKeyValues(std::string_view text) {
    tokenizer tokens(text);
    KeyValue root;
    root.object = true;
    RecordBudget budget(text.size());
    if (auto parsed = parsePairs(tokens, root, 0, false, budget); !parsed) return std::unexpected(parsed.error());
    return root;
}

}  // namespace stores
