/*
 * Turns raw request text into decoded values and gathers what a handler answers until the server
 * reads it back. A target goes through parseTarget, which splits off query and host and passes
 * only the path to unescapePath, so a malformed escape fails the whole target. Header lookups
 * share one letter-case-blind comparison. In a Response the first final status freezes a copy of
 * the header fields, and the body then comes either from appended bytes or from one file.
 */
#include <algorithm>
#include <stdexcept>

#include "webhost/message.hpp"

#include "base/text.hpp"
#include "webhost/server.hpp"

namespace webhost {

namespace detail {


// Compares whole items, so "keep-alive, Upgrade" holds "upgrade" but not "keep". Spaces and tabs
// around an item are trimmed; an empty list holds nothing.
bool hasToken(std::string_view list, std::string_view token) {
    while (!list.empty()) {
        const size_t comma = list.find(',');
        std::string_view item = list.substr(0, comma);
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
        if (equalsNoCase(item, token)) return true;
    }
    return false;
}

namespace {

bool isSchemeCharacter(char c, bool first) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    if (first) return false;
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

}  // namespace

base::Result<Target> parseTarget(std::string_view target) {
    Target result;
    if (target == "*") {
        result.path = "*";
        return result;
    }
    std::string_view rest = target;
    bool absolute = false;
    if (rest.empty() || rest.front() != '/') {
        size_t colon = 0;
        while (colon < rest.size() && isSchemeCharacter(rest[colon], colon == 0)) ++colon;
        // Fails on an empty target and on one that starts with a digit or a colon. Dots count as
        // scheme characters, so "example.com:443" passes with "443" left over and returns below
        // with an empty path.
        if (colon == 0 || colon >= rest.size() || rest[colon] != ':') return base::failText("invalid URI for request");
        rest.remove_prefix(colon + 1);
        absolute = true;
    }
    if (rest.ends_with('?') && std::count(rest.begin(), rest.end(), '?') == 1) {
        rest.remove_suffix(1);
    } else if (const size_t question = rest.find('?'); question != std::string_view::npos) {
        result.rawQuery = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    if (absolute && (rest.empty() || rest.front() != '/')) return result;  // opaque: no path
    // Only after a scheme do two slashes open an authority; the origin form "//a/b" stays a path
    // as a whole.
    if (absolute && rest.starts_with("//")) {
        std::string_view authority = rest.substr(2);
        const size_t slash = authority.find('/');
        rest = slash == std::string_view::npos ? std::string_view() : authority.substr(slash);
        authority = authority.substr(0, slash);
        // Drops user information up to the last "@" and keeps the port: "u:p@h:80" gives "h:80".
        if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
        result.host = std::string(authority);
    }
    // Decoding comes after the split, so an escaped question mark stays in the path: "/a%3Fb"
    // gives "/a?b" and no query.
    auto path = unescapePath(rest);
    if (!path) return std::unexpected(path.error());
    result.path = std::move(*path);
    return result;
}

std::string httpDate(std::chrono::system_clock::time_point time) {
    static constexpr const char* weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Floor, unlike a cast, rounds down before 1970 too, which keeps the time of day between
    // 00:00:00 and 23:59:59.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(time);
    const auto days = std::chrono::floor<std::chrono::days>(seconds);
    const std::chrono::year_month_day date(days);
    const std::chrono::hh_mm_ss clock(seconds - days);
    // The weekday encoding counts from 0 for Sunday and indexes its table directly; months count
    // from 1, hence the subtraction.
    return fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} GMT",
                       weekdays[std::chrono::weekday(days).c_encoding()], static_cast<unsigned>(date.day()),
                       months[static_cast<unsigned>(date.month()) - 1], static_cast<int>(date.year()),
                       clock.hours().count(), clock.minutes().count(), clock.seconds().count());
}

}  // namespace detail

namespace {

// Makes text from a request printable for an error message: a line feed becomes \x0a, and quotes
// and backslashes get a backslash.
std::string quote(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (byte >= 0x20 && byte < 0x7f) {
            quoted += c;
        } else {
            quoted += fmt::format("\\x{:02x}", byte);
        }
    }
    return quoted + "\"";
}

}  // namespace

base::Result<std::string> unescapePath(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        // Both digits must lie inside the text, so "%2" at the end fails. The quoted excerpt is
        // then just shorter, as substr stops at the end.
        if (i + 2 >= text.size() || base::hexDigitValue(text[i + 1]) < 0 || base::hexDigitValue(text[i + 2]) < 0) {
            return base::fail("invalid URL escape {}", quote(text.substr(i, 3)));
        }
        // "%2F" gives 2 * 16 + 15 = 47, a slash. Decoded output is not looked at again, so "%252F"
        // becomes "%2F".
        decoded += static_cast<char>(base::hexDigitValue(text[i + 1]) * 16 + base::hexDigitValue(text[i + 2]));
        i += 2;
    }
    return decoded;
}

// An absent field and one with an empty value look the same here; has() tells them apart.
std::string Headers::get(std::string_view name) const {
    for (const auto& [key, value] : entries_) {
        if (detail::equalsNoCase(key, name)) return value;
    }
    return "";
}

std::vector<std::string> Headers::values(std::string_view name) const {
    std::vector<std::string> found;
    for (const auto& [key, value] : entries_) {
        if (detail::equalsNoCase(key, name)) found.push_back(value);
    }
    return found;
}

bool Headers::has(std::string_view name) const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [name](const auto& entry) { return detail::equalsNoCase(entry.first, name); });
}

void Headers::set(std::string name, std::string value) {
    // Must come before the append, or the new field would be erased with the old ones. The field
    // moves to the end of the order.
    remove(name);
    entries_.emplace_back(std::move(name), std::move(value));
}

void Headers::add(std::string name, std::string value) { entries_.emplace_back(std::move(name), std::move(value)); }

void Headers::remove(std::string_view name) {
    std::erase_if(entries_, [name](const auto& entry) { return detail::equalsNoCase(entry.first, name); });
}

void Response::writeHeader(int status) {
    // Checked before the test for an earlier status, so a bad code throws even when the call would
    // otherwise be ignored.
    if (status < 100 || status > 999) throw std::invalid_argument(fmt::format("invalid WriteHeader code {}", status));
    if (status_ != 0) return;
    // Leaves status_ at 0, so a final status can still follow.
    if (status < 200 && status != 101) return;
    status_ = status;
    // Later changes to header() reach headers_ only, while sentHeaders() gives this copy.
    sent_ = headers_;
}

void Response::write(std::string_view bytes) {
    if (file_) throw std::logic_error("write after writeFile");
    // Even an empty write fixes status 200 and the header fields.
    if (status_ == 0) writeHeader(200);
    body_.append(bytes);
}

void Response::writeFile(base::OpenedFile file) {
    // A status alone does not count as a write: writeHeader(404) followed by writeFile is fine.
    if (file_ || !body_.empty()) throw std::logic_error("writeFile after a write");
    if (status_ == 0) writeHeader(200);
    file_ = std::move(file);
}

}  // namespace webhost
