/*
 * Remembers which pictures could not be had, so that an address that failed is left alone for a
 * while. A caller asks forbidding before a download and reports the outcome through failed or
 * clear. These methods lock the mutex, read the file on first use and then work on the records in
 * memory; a change rewrites the whole file, one tab-separated line per record.
 */
#include "webresource/unavailable.hpp"

#include <chrono>
#include <cstdio>
#include <vector>

#include "base/files.hpp"

namespace webresource {
namespace {

constexpr std::int64_t anHour = 3600;
constexpr std::int64_t aDay = 24 * anHour;

struct kindName {
    Problem::Kind kind;
    std::string_view name;
};
// These words are stored in the file: format writes them and parse rejects a line with any other,
// so renaming one discards records saved under the old word.
constexpr kindName kindNames[] = {
    {Problem::Kind::NoAddress, "no-address"},     {Problem::Kind::Unreachable, "unreachable"},
    {Problem::Kind::Refused, "refused"},          {Problem::Kind::NotAPicture, "not-a-picture"},
    {Problem::Kind::WrongPicture, "wrong-picture"}, {Problem::Kind::Missing, "missing"},
};

// A field of the tab-separated line: tabs and line breaks become spaces.
std::string field(std::string_view text) {
    // A tab left inside a value would add a seventh field and a line break would split the record,
    // and parse would reject the line.
    std::string out(text);
    for (char& c : out) {
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    }
    return out;
}

// "2026-12-15T23:40:00Z".
std::string isoTime(std::int64_t seconds) {
    using namespace std::chrono;
    const sys_seconds time{std::chrono::seconds(seconds)};
    // Rounds down rather than towards zero, so times before 1970 land on the right day: -1 becomes
    // 1969-12-31T23:59:59Z.
    const auto dayPoint = floor<days>(time);
    const year_month_day date{dayPoint};
    const hh_mm_ss clock{time - dayPoint};
    return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}Z", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), clock.hours().count(),
                       clock.minutes().count(), clock.seconds().count());
}

// Accepts only the exact form that isoTime writes. The length is tested first, so the fixed
// positions read below exist.
std::optional<std::int64_t> parseIsoTime(std::string_view text) {
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z') {
        return std::nullopt;
    }
    const auto number = [&](std::size_t at, std::size_t length) -> std::optional<int> {
        int value = 0;
        for (std::size_t i = at; i < at + length; ++i) {
            if (text[i] < '0' || text[i] > '9') return std::nullopt;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    const auto y = number(0, 4), mo = number(5, 2), d = number(8, 2), h = number(11, 2), mi = number(14, 2),
               s = number(17, 2);
    // Second 60 is let through as a leap second and counts as the first second of the next minute.
    if (!y || !mo || !d || !h || !mi || !s || *h > 23 || *mi > 59 || *s > 60) return std::nullopt;
    using namespace std::chrono;
    const year_month_day date{year(*y), month(unsigned(*mo)), day(unsigned(*d))};
    // Turns away dates that the calendar lacks, such as 30 February.
    if (!date.ok()) return std::nullopt;
    // Days since 1970 are widened to 64 bits before the multiplication. 1970-01-02T01:00:00Z gives
    // 86400 + 3600 = 90000.
    return sys_days(date).time_since_epoch().count() * std::int64_t{86400} + *h * 3600 + *mi * 60 + *s;
}

// Empty fields are kept, so "a", two tabs and "b" give three fields, and an empty line gives one.
// The views point into the caller's text, which must outlive them.
std::vector<std::string_view> splitTabs(std::string_view line) {
    std::vector<std::string_view> fields;
    for (;;) {
        const std::size_t tab = line.find('\t');
        fields.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos) return fields;
        line.remove_prefix(tab + 1);
    }
}

}  // namespace

// Wall-clock seconds since 1970, which still mean something after a restart but can jump;
// forbidding and failed both allow for a time before the last attempt.
std::int64_t UnavailablePictures::now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// With a last attempt at 1000, the next is due at 4600 after one attempt and at 87400 after two or
// more.
std::int64_t UnavailablePictures::nextAttempt(const Record& record) {
    return record.lastAttempt + (record.attempts <= 1 ? anHour : aDay);
}

std::string UnavailablePictures::format(const Record& record) {
    // Stands for a kind without an entry in kindNames, such as None, so that the line can be read
    // back.
    std::string_view kind = "unreachable";
    for (const kindName& k : kindNames) {
        if (k.kind == record.kind) kind = k.name;
    }
    return fmt::format("{}\t{}\t{}\t{}\t{}\t{}", field(record.id), field(record.url), isoTime(record.lastAttempt),
                       record.attempts, kind, field(record.why));
}

// Reads the six fields in the order format writes them; one bad field drops the whole line.
std::optional<UnavailablePictures::Record> UnavailablePictures::parse(std::string_view line) {
    // Allows for a file saved with Windows line ends.
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::vector<std::string_view> fields = splitTabs(line);
    if (fields.size() != 6 || fields[0].empty() || fields[1].empty()) return std::nullopt;
    Record record;
    record.id = std::string(fields[0]);
    record.url = std::string(fields[1]);
    const auto time = parseIsoTime(fields[2]);
    if (!time) return std::nullopt;
    record.lastAttempt = *time;
    // At most six digits, which caps the count at 999999 before it is summed.
    if (fields[3].empty() || fields[3].size() > 6) return std::nullopt;
    for (const char c : fields[3]) {
        if (c < '0' || c > '9') return std::nullopt;
        record.attempts = record.attempts * 10 + (c - '0');
    }
    if (record.attempts < 1) return std::nullopt;
    bool known = false;
    for (const kindName& k : kindNames) {
        if (k.name == fields[4]) {
            record.kind = k.kind;
            known = true;
        }
    }
    if (!known) return std::nullopt;
    record.why = std::string(fields[5]);
    return record;
}

// The caller holds the mutex. The flag is set before reading, so a failed read is not repeated and
// later outside changes to the file go unnoticed.
void UnavailablePictures::loadLocked() {
    if (loaded) return;
    loaded = true;
    auto content = base::readFileIfExists(filePath);
    if (!content || !*content) return;  // unreadable or gone: nothing is remembered
    std::string_view rest = **content;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        // Lines that do not parse are skipped and disappear at the next save. When an identifier
        // occurs twice, the later line wins.
        if (auto record = parse(rest.substr(0, end))) records.insert_or_assign(record->id, std::move(*record));
        // The last line counts even without a line break at its end.
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
}

// The caller holds the mutex and has called loadLocked: the file is rebuilt from memory alone, so
// saving earlier would lose the stored records.
void UnavailablePictures::saveLocked() const {
    if (records.empty()) {
        (void)base::removeFile(filePath);  // already gone is as good
        return;
    }
    std::string content;
    for (const auto& [id, record] : records) {
        content += format(record);
        content += '\n';
    }
    // A record that cannot be written only means the web is asked again next time.
    (void)base::writeFile(filePath, content);
}

// Returns the record while its wait lasts, and nothing when the download may go ahead. A record
// for another address does not count, so a changed address can be tried at once.
std::optional<UnavailablePictures::Record> UnavailablePictures::forbidding(const std::string& id,
                                                                           const std::string& url,
                                                                           std::int64_t now) {
    std::lock_guard lock(mutex);
    loadLocked();
    const auto found = records.find(id);
    if (found == records.end() || found->second.url != url) return std::nullopt;
    // A clock set back past the record does not hold the picture back for longer than the wait itself.
    const Record& record = found->second;
    // For a first failure at 1000, 4599 is still held back, while 4600 and 999 are not.
    if (now >= nextAttempt(record) || now < record.lastAttempt) return std::nullopt;
    return record;
}

// Gives the record whatever its address and even after its wait has ended.
std::optional<UnavailablePictures::Record> UnavailablePictures::find(const std::string& id) {
    std::lock_guard lock(mutex);
    loadLocked();
    const auto found = records.find(id);
    if (found == records.end()) return std::nullopt;
    return found->second;
}

void UnavailablePictures::failed(const std::string& id, const std::string& url, const Problem& problem,
                                 std::int64_t now) {
    std::lock_guard lock(mutex);
    loadLocked();
    Record& record = records[id];
    // Downloads that began before an earlier one of this round failed count as that one.
    const bool sameRound = record.url == url && record.attempts > 0 && now >= record.lastAttempt &&
                           now < nextAttempt(record);
    // Failures at 1000 and 1005 count as one attempt, and another at 4605 makes two, which
    // lengthens the wait to a day. A different address starts again at one.
    record.attempts = record.url != url ? 1 : sameRound ? record.attempts : record.attempts + 1;
    record.id = id;
    record.url = url;
    // Moves on even within a round, so the wait runs from the latest failure.
    record.lastAttempt = now;
    record.kind = problem.kind;
    record.why = problem.why;
    saveLocked();
}

void UnavailablePictures::clear(const std::string& id) {
    std::lock_guard lock(mutex);
    loadLocked();
    // The file is written only if a record was removed, so clearing an unknown picture costs no
    // write.
    if (records.erase(id) > 0) saveLocked();
}

}  // namespace webresource
