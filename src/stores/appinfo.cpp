// Steam: appcache\appinfo.vdf, the binary cache of every app's store data, read in parts (it grows to tens of
// megabytes): only the entries of the apps asked for are kept, and only their library art is taken.

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/limits.hpp"
#include "base/text.hpp"
#include "stores/budget.hpp"
#include "stores/keyvalues.hpp"
#include "stores/pictures.hpp"
#include "stores/records.hpp"
#include "stores/text.hpp"

namespace stores {
namespace {

namespace limits = base::limits;

constexpr std::uint32_t magic27 = 0x07564427;
constexpr std::uint32_t magic28 = 0x07564428;
constexpr std::uint32_t magic29 = 0x07564429;  // keys are indices into a string table at the end

// The bytes of a reader in order, a buffer at a time.
class stream {
public:
    explicit stream(base::Reader& reader) : reader_(reader) {}

    // Exactly `count` bytes into `out` (null: dropped).
    base::Status read(char* out, std::uint64_t count) {
        while (count > 0) {
            // Also true at the very start, when both are 0, so the first read fills the buffer.
            if (at_ == buffer_.size()) {
                // The buffer may have been shortened to fit an earlier partial read, so it is
                // brought back to full size first.
                buffer_.resize(65536);
                auto filled = reader_.read(buffer_.data(), buffer_.size());
                if (!filled) return std::unexpected(filled.error());
                // The reader has ended while bytes are still owed. Failing here means that success
                // stands for the full count.
                if (*filled == 0) return base::fail("cut short at byte {}", position_);
                buffer_.resize(*filled);
                at_ = 0;
            }
            // With 100000 bytes asked for and full buffers, the first round takes 65536 and the
            // second 34464. The minimum is taken in 64 bits, so a large count is not cut before it
            // is compared.
            const size_t taken = static_cast<size_t>(std::min<std::uint64_t>(count, buffer_.size() - at_));
            if (out != nullptr) {
                std::memcpy(out, buffer_.data() + at_, taken);
                out += taken;
            }
            at_ += taken;
            // Counts the bytes handed out or dropped, not those merely buffered, so position() can
            // be compared with offsets in the file.
            position_ += taken;
            count -= taken;
        }
        return base::ok();
    }
    base::Result<std::uint32_t> u32() {
        unsigned char bytes[4];
        if (auto ok = read(reinterpret_cast<char*>(bytes), 4); !ok) return std::unexpected(ok.error());
        // Lowest byte first, whatever the machine's own order: 29 44 56 07 in hexadecimal gives
        // 0x07564429.
        return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
               std::uint32_t{bytes[3]} << 24;
    }
    std::uint64_t position() const { return position_; }

private:
    base::Reader& reader_;
    std::vector<char> buffer_;
    size_t at_ = 0;
    std::uint64_t position_ = 0;
};

// Whether a value at `path` (its keys from the entry's top) can lead to the art that artOf takes: only those are
// kept while an entry is read, so what an entry holds stays small whatever it holds. Keep in step with artOf.
bool towardsArt(const std::vector<std::string_view>& path) {
    // Reads path[at] unchecked, so the depth tests below must come before each use of a deeper
    // key.
    const auto is = [&](size_t at, std::initializer_list<std::string_view> names) {
        return std::any_of(names.begin(), names.end(),
                           [&](std::string_view name) { return base::equalsNoCase(path[at], name); });
    };
    // The entry may or may not wrap everything in "appinfo", and artOf accepts both. For
    // appinfo/common/header_image/english, top is 1 and depth is 3.
    const size_t top = !path.empty() && is(0, {"appinfo"}) ? 1 : 0;
    const size_t depth = path.size() - top;  // below "appinfo"
    if (depth == 0) return true;
    if (!is(top, {"common"})) return false;
    if (depth == 1) return true;
    if (is(top + 1, {"header_image"})) return depth <= 3;
    if (!is(top + 1, {"library_assets_full"})) return false;
    // The longest path kept is common/library_assets_full/library_capsule/image2x/english, with a
    // depth of 5. Each test applies once the path is long enough to have that key, so the objects
    // on the way to a picture are kept too.
    return (depth < 3 || is(top + 2, {"library_capsule", "library_header"})) &&
           (depth < 4 || is(top + 3, {"image", "image2x"})) && depth <= 5;
}

// Binary key-values: a type byte, the key (text, or an index into the string table), the value; type 8 (or 11)
// ends an object. Only what can lead to the art is kept (texts, and the objects holding them), each kept value
// spending its memory from `budget`; the rest is read past.
class binaryKeyValues {
public:
    // The bytes, the string table and the budget are not copied and must outlive the parser; the
    // path holds views into the first two.
    binaryKeyValues(std::string_view bytes, const std::vector<std::string>* strings, RecordBudget& budget)
        : bytes_(bytes), strings_(strings), budget_(budget) {}

    // Into `out` (null: read past).
    base::Status object(KeyValue* out, int depth) {
        // Each nested object is a recursive call, so this limit also bounds the stack that a
        // deeply nested entry can use.
        if (depth > limits::appInfoDepth) return base::tooLarge("nested deeper than {} levels", limits::appInfoDepth);
        if (out != nullptr) out->object = true;
        for (;;) {
            // The outermost object needs its end byte as well, so data that merely stops is an
            // error.
            if (at_ >= bytes_.size()) return base::failText("an object without its end");
            const auto type = static_cast<unsigned char>(bytes_[at_++]);
            if (type == 8 || type == 11) return base::ok();
            auto key = this->key();
            if (!key) return std::unexpected(key.error());
            // Pushed for values that are read past too and popped after each one, so the path
            // matches the nesting when the next key arrives.
            path_.push_back(*key);
            // Once an object is read past, `out` is null for everything inside it and nothing
            // below is kept. Numbers are not kept at any depth.
            const bool kept = out != nullptr && (type == 0 || type == 1 || type == 5) && towardsArt(path_);
            KeyValue child;
            if (kept) child.key = *key;
            base::Status value = base::ok();
            switch (type) {
                case 0: value = object(kept ? &child : nullptr, depth + 1); break;
                case 1: value = text(kept ? &child.value : nullptr); break;
                case 5: value = wideText(kept ? &child.value : nullptr); break;
                case 2: case 3: case 4: case 6: value = skip(4); break;
                case 7: case 10: value = skip(8); break;
                // The length of an unknown type is unknown too, so the place of the next key would
                // be lost.
                default: return base::fail("a value of unknown type {}", type);
            }
            path_.pop_back();
            if (!value) return value;
            if (kept) {
                // Spent before the child is attached, so the tree stops growing as soon as the
                // budget refuses.
                if (auto spent = budget_.spend(KeyValueCost(child)); !spent) return spent;
                out->children.push_back(std::move(child));
            }
        }
    }

private:
    base::Result<std::string_view> key() {
        if (strings_ == nullptr) {
            const size_t end = bytes_.find('\0', at_);
            if (end == std::string_view::npos) return base::failText("a text without its end");
            const std::string_view key = bytes_.substr(at_, end - at_);
            at_ = end + 1;
            return key;
        }
        // at_ does not pass the end of the bytes, since each step checks before it advances; the
        // subtraction therefore cannot wrap.
        if (bytes_.size() - at_ < 4) return base::failText("a key cut short");
        std::uint32_t index = 0;
        // Goes from the highest byte down: 05 01 00 00 becomes 1 after i = 1, then 1 * 256 + 5 =
        // 261.
        for (int i = 3; i >= 0; --i) index = index << 8 | static_cast<unsigned char>(bytes_[at_ + static_cast<size_t>(i)]);
        at_ += 4;
        if (index >= strings_->size()) return base::fail("a key beyond the string table ({})", index);
        return std::string_view((*strings_)[index]);
    }
    // Into `out` (null: read past).
    base::Status text(std::string* out) {
        const size_t end = bytes_.find('\0', at_);
        if (end == std::string_view::npos) return base::failText("a text without its end");
        if (out != nullptr) *out = bytes_.substr(at_, end - at_);
        at_ = end + 1;
        return base::ok();
    }
    base::Status wideText(std::string* out) {
        // Moves two bytes at a time because the end is a zero pair on a character boundary. In 41
        // 00 00 01 00 00 a search byte by byte would stop at offset 1, in the middle of a
        // character; this one stops at 4.
        size_t end = at_;
        while (end + 1 < bytes_.size() && (bytes_[end] != 0 || bytes_[end + 1] != 0)) end += 2;
        // Also catches a single byte left over at the end, which cannot form a pair.
        if (end + 1 >= bytes_.size()) return base::failText("a text without its end");
        if (out != nullptr) *out = fromUtf16(bytes_.substr(at_, end - at_));
        at_ = end + 2;
        return base::ok();
    }
    base::Status skip(size_t count) {
        if (bytes_.size() - at_ < count) return base::failText("a number cut short");
        at_ += count;
        return base::ok();
    }

    std::string_view bytes_;
    const std::vector<std::string>* strings_;
    RecordBudget& budget_;
    std::vector<std::string_view> path_;
    size_t at_ = 0;
};

// The files an asset's images name, in the language and in English, larger first; plain relative paths only.
void addImages(std::vector<std::string>& out, const KeyValue* asset, std::string_view language) {
    if (asset == nullptr) return;
    // Language goes before size: the order is the language's image2x, its image, then English
    // image2x and image. If the language is English, the second round finds the same files and
    // adds none.
    for (std::string_view lang : {language, std::string_view("english")}) {
        for (std::string_view size : {"image2x", "image"}) {
            const KeyValue* images = asset->find(size);
            if (images == nullptr) continue;
            const std::string file = relativeFile(images->text(lang));
            if (plainRelative(file) && std::find(out.begin(), out.end(), file) == out.end()) out.push_back(file);
        }
    }
}

SteamAppArt artOf(const KeyValue& entry, std::string_view language) {
    SteamAppArt art;
    const KeyValue* info = entry.find("appinfo");
    // Falls back to the entry itself when there is no "appinfo" level, as towardsArt does.
    const KeyValue* common = (info != nullptr ? *info : entry).find("common");
    if (common == nullptr) return art;
    const KeyValue* assets = common->find("library_assets_full");
    if (assets != nullptr) {
        addImages(art.capsules, assets->find("library_capsule"), language);
        addImages(art.headers, assets->find("library_header"), language);
    }
    // The older header: the languages' files straight under it.
    if (const KeyValue* header = common->find("header_image")) {
        for (std::string_view lang : {language, std::string_view("english")}) {
            const std::string file = relativeFile(header->text(lang));
            if (plainRelative(file) && std::find(art.headers.begin(), art.headers.end(), file) == art.headers.end()) {
                art.headers.push_back(file);
            }
        }
    }
    return art;
}

}  // namespace

// Works in two passes over data that can be read once: entries of the wanted apps are copied raw,
// then the string table is read if there is one, and then the copies are parsed. With magic29 the
// keys cannot be resolved earlier, as their table comes after the entries. An app that was not
// found or was passed over is missing from the result; one without art is there with empty lists.
base::Result<std::map<std::string, SteamAppArt>> readSteamAppInfo(base::Reader& reader,
                                                                  const std::set<std::string>& apps,
                                                                  std::string_view language) {
    stream in(reader);
    auto magic = in.u32();
    if (!magic) return std::unexpected(magic.error());
    if (*magic != magic27 && *magic != magic28 && *magic != magic29) return base::fail("unknown version {:#010x}", *magic);
    // The value is not used; it is read to move on to what follows.
    if (auto universe = in.u32(); !universe) return std::unexpected(universe.error());
    std::uint64_t stringTable = 0;
    if (*magic == magic29) {
        auto low = in.u32();
        // If the first half failed, its error is carried into `high`, so one check covers both
        // reads.
        auto high = low ? in.u32() : low;
        if (!high) return std::unexpected(high.error());
        stringTable = std::uint64_t{*high} << 32 | *low;
    }
    // Entries: the app's number, the size of the rest, a header of 40 bytes (60 since the second version), the data.
    const std::uint32_t header = *magic == magic27 ? 40 : 60;
    std::vector<std::pair<std::string, std::string>> kept;
    std::uint64_t keptSize = 0;
    for (;;) {
        // Ends the entries where the string table begins, even if no app number 0 closed them.
        if (stringTable != 0 && in.position() >= stringTable) break;
        auto app = in.u32();
        if (!app) return std::unexpected(app.error());
        if (*app == 0) break;
        auto size = in.u32();
        if (!size) return std::unexpected(size.error());
        // Applies to apps that were not asked for as well, and fails the whole read. It comes
        // before the entry's memory is allocated.
        if (*size > limits::appInfoEntryBytes) {
            return base::tooLarge("app {} has an entry of {} bytes, more than {}", *app, *size,
                                  limits::sizeText(limits::appInfoEntryBytes));
        }
        const std::string id = std::to_string(*app);
        // Three cases are read past without an error: an app nobody asked for, an entry that would
        // push the kept total over its limit, and one too short for its header. A later, smaller
        // entry may still fit under the total.
        if (!apps.contains(id) || keptSize + *size > limits::appInfoKeptBytes || *size < header) {
            if (auto skipped = in.read(nullptr, *size); !skipped) return std::unexpected(skipped.error());
            continue;
        }
        std::string entry(*size, '\0');
        if (auto read = in.read(entry.data(), *size); !read) return std::unexpected(read.error());
        keptSize += *size;
        // The parser starts at the data, so the header is cut off: an entry of 1000 bytes with a
        // 60-byte header leaves 940.
        kept.emplace_back(id, entry.substr(header));
    }
    std::vector<std::string> strings;
    if (*magic == magic29) {
        // Without this check the subtraction below would wrap to a huge count.
        if (in.position() > stringTable) return base::fail("the string table at {} lies inside the entries", stringTable);
        if (auto skipped = in.read(nullptr, stringTable - in.position()); !skipped) return std::unexpected(skipped.error());
        auto count = in.u32();
        if (!count) return std::unexpected(count.error());
        // Checked before reserve, so a wrong count cannot ask for a huge amount of memory.
        if (*count > limits::appInfoStrings) {
            return base::tooLarge("a string table of {} keys, more than {}", *count, limits::appInfoStrings);
        }
        std::uint64_t total = 0;
        strings.reserve(*count);
        for (std::uint32_t i = 0; i < *count; ++i) {
            std::string key;
            for (char c = 0;;) {
                if (auto read = in.read(&c, 1); !read) return std::unexpected(read.error());
                if (c == '\0') break;
                key.push_back(c);
                // Counts the characters of all keys together, without their closing zeros; the
                // number of keys has its own limit above.
                if (++total > limits::appInfoStringBytes) {
                    return base::tooLarge("a string table of more than {}", limits::sizeText(limits::appInfoStringBytes));
                }
            }
            strings.push_back(std::move(key));
        }
    }
    std::map<std::string, SteamAppArt> art;
    // One budget, sized by the bytes kept, is shared by all the apps parsed below.
    RecordBudget budget(keptSize);
    for (const auto& [id, data] : kept) {
        KeyValue entry;
        binaryKeyValues parser(data, *magic == magic29 ? &strings : nullptr, budget);
        if (auto parsed = parser.object(&entry, 0); !parsed) {
            // Keeps the too-large kind of the error while adding the app's number, so a caller can
            // still tell it from damaged data. Either way one bad entry fails the whole result.
            if (parsed.error().isTooLarge()) return base::tooLarge("app {}: {}", id, parsed.error().message());
            return base::fail("app {}: {}", id, parsed.error());
        }
        // If an app occurs twice, emplace leaves the first one's art in place.
        art.emplace(id, artOf(entry, language));
    }
    return art;
}

}  // namespace stores
