// Steam: appcache\appinfo.vdf, the binary cache of every app's store data, read in parts (it grows to tens of
// megabytes): only the entries of the apps asked for are kept, and only their library art is taken.

#include <algorithm>
#include <cstring>
#include <vector>

#include "stores/keyvalues.hpp"
#include "stores/pictures.hpp"
#include "stores/records.hpp"
#include "stores/text.hpp"

namespace stores {
namespace {

constexpr std::uint32_t magic27 = 0x07564427;
constexpr std::uint32_t magic28 = 0x07564428;
constexpr std::uint32_t magic29 = 0x07564429;  // keys are indices into a string table at the end
constexpr std::uint32_t maximumEntrySize = 16u << 20;
constexpr std::uint64_t maximumKept = 64u << 20;
constexpr std::uint64_t maximumStrings = 16u << 20;
constexpr std::uint32_t maximumStringCount = 1u << 20;
constexpr int maximumDepth = 32;

// The bytes of a reader in order, a buffer at a time.
class stream {
public:
    explicit stream(base::Reader& reader) : reader_(reader) {}

    // Exactly `count` bytes into `out` (null: dropped).
    base::Status read(char* out, std::uint64_t count) {
        while (count > 0) {
            if (at_ == buffer_.size()) {
                buffer_.resize(65536);
                auto filled = reader_.read(buffer_.data(), buffer_.size());
                if (!filled) return std::unexpected(filled.error());
                if (*filled == 0) return base::fail("cut short at byte {}", position_);
                buffer_.resize(*filled);
                at_ = 0;
            }
            const size_t taken = static_cast<size_t>(std::min<std::uint64_t>(count, buffer_.size() - at_));
            if (out != nullptr) {
                std::memcpy(out, buffer_.data() + at_, taken);
                out += taken;
            }
            at_ += taken;
            position_ += taken;
            count -= taken;
        }
        return base::ok();
    }
    base::Result<std::uint32_t> u32() {
        unsigned char bytes[4];
        if (auto ok = read(reinterpret_cast<char*>(bytes), 4); !ok) return std::unexpected(ok.error());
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

// Binary key-values: a type byte, the key (text, or an index into the string table), the value; type 8 (or 11)
// ends an object. Texts are kept; numbers are read past.
class binaryKeyValues {
public:
    binaryKeyValues(std::string_view bytes, const std::vector<std::string>* strings) : bytes_(bytes), strings_(strings) {}

    base::Status object(KeyValue& out, int depth) {
        if (depth > maximumDepth) return base::fail("nested deeper than {}", maximumDepth);
        out.object = true;
        for (;;) {
            if (at_ >= bytes_.size()) return base::failText("an object without its end");
            const auto type = static_cast<unsigned char>(bytes_[at_++]);
            if (type == 8 || type == 11) return base::ok();
            KeyValue child;
            auto key = this->key();
            if (!key) return std::unexpected(key.error());
            child.key = std::move(*key);
            base::Status value = base::ok();
            switch (type) {
                case 0: value = object(child, depth + 1); break;
                case 1: value = text(child.value); break;
                case 5: value = wideText(child.value); break;
                case 2: case 3: case 4: case 6: value = skip(4); break;
                case 7: case 10: value = skip(8); break;
                default: return base::fail("a value of unknown type {}", type);
            }
            if (!value) return value;
            out.children.push_back(std::move(child));
        }
    }

private:
    base::Result<std::string> key() {
        if (strings_ == nullptr) {
            std::string key;
            if (auto ok = text(key); !ok) return std::unexpected(ok.error());
            return key;
        }
        if (bytes_.size() - at_ < 4) return base::failText("a key cut short");
        std::uint32_t index = 0;
        for (int i = 3; i >= 0; --i) index = index << 8 | static_cast<unsigned char>(bytes_[at_ + static_cast<size_t>(i)]);
        at_ += 4;
        if (index >= strings_->size()) return base::fail("a key beyond the string table ({})", index);
        return (*strings_)[index];
    }
    base::Status text(std::string& out) {
        const size_t end = bytes_.find('\0', at_);
        if (end == std::string_view::npos) return base::failText("a text without its end");
        out = bytes_.substr(at_, end - at_);
        at_ = end + 1;
        return base::ok();
    }
    base::Status wideText(std::string& out) {
        size_t end = at_;
        while (end + 1 < bytes_.size() && (bytes_[end] != 0 || bytes_[end + 1] != 0)) end += 2;
        if (end + 1 >= bytes_.size()) return base::failText("a text without its end");
        out = fromUtf16(bytes_.substr(at_, end - at_));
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
    size_t at_ = 0;
};

// The files an asset's images name, in the language and in English, larger first; plain relative paths only.
void addImages(std::vector<std::string>& out, const KeyValue* asset, std::string_view language) {
    if (asset == nullptr) return;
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

base::Result<std::map<std::string, SteamAppArt>> readSteamAppInfo(base::Reader& reader,
                                                                  const std::set<std::string>& apps,
                                                                  std::string_view language) {
    stream in(reader);
    auto magic = in.u32();
    if (!magic) return std::unexpected(magic.error());
    if (*magic != magic27 && *magic != magic28 && *magic != magic29) return base::fail("unknown version {:#010x}", *magic);
    if (auto universe = in.u32(); !universe) return std::unexpected(universe.error());
    std::uint64_t stringTable = 0;
    if (*magic == magic29) {
        auto low = in.u32();
        auto high = low ? in.u32() : low;
        if (!high) return std::unexpected(high.error());
        stringTable = std::uint64_t{*high} << 32 | *low;
    }
    // Entries: the app's number, the size of the rest, a header of 40 bytes (60 since the second version), the data.
    const std::uint32_t header = *magic == magic27 ? 40 : 60;
    std::vector<std::pair<std::string, std::string>> kept;
    std::uint64_t keptSize = 0;
    for (;;) {
        if (stringTable != 0 && in.position() >= stringTable) break;
        auto app = in.u32();
        if (!app) return std::unexpected(app.error());
        if (*app == 0) break;
        auto size = in.u32();
        if (!size) return std::unexpected(size.error());
        if (*size > maximumEntrySize) return base::fail("app {} has an entry of {} bytes", *app, *size);
        const std::string id = std::to_string(*app);
        if (!apps.contains(id) || keptSize + *size > maximumKept || *size < header) {
            if (auto skipped = in.read(nullptr, *size); !skipped) return std::unexpected(skipped.error());
            continue;
        }
        std::string entry(*size, '\0');
        if (auto read = in.read(entry.data(), *size); !read) return std::unexpected(read.error());
        keptSize += *size;
        kept.emplace_back(id, entry.substr(header));
    }
    std::vector<std::string> strings;
    if (*magic == magic29) {
        if (in.position() > stringTable) return base::fail("the string table at {} lies inside the entries", stringTable);
        if (auto skipped = in.read(nullptr, stringTable - in.position()); !skipped) return std::unexpected(skipped.error());
        auto count = in.u32();
        if (!count) return std::unexpected(count.error());
        if (*count > maximumStringCount) return base::fail("a string table of {} keys", *count);
        std::uint64_t total = 0;
        strings.reserve(*count);
        for (std::uint32_t i = 0; i < *count; ++i) {
            std::string key;
            for (char c = 0;;) {
                if (auto read = in.read(&c, 1); !read) return std::unexpected(read.error());
                if (c == '\0') break;
                key.push_back(c);
                if (++total > maximumStrings) return base::failText("a string table too large");
            }
            strings.push_back(std::move(key));
        }
    }
    std::map<std::string, SteamAppArt> art;
    for (const auto& [id, data] : kept) {
        KeyValue entry;
        binaryKeyValues parser(data, *magic == magic29 ? &strings : nullptr);
        if (auto parsed = parser.object(entry, 0); !parsed) return base::fail("app {}: {}", id, parsed.error());
        art.emplace(id, artOf(entry, language));
    }
    return art;
}

}  // namespace stores
