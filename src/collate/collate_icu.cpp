// ICU's collator for the user's locale (the root locale for C and POSIX, whose tailoring is code-point order),
// numeric ordering on. A collator serves one thread at a time: each thread has its own.
#include "collate/collate.hpp"

#include <memory>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace collate {
namespace {

icu::Collator* threadCollator() {
    thread_local std::unique_ptr<icu::Collator> collator = [] {
        icu::Locale locale = icu::Locale::getDefault();
        const std::string_view name = locale.getName();
        if (name.empty() || name.starts_with("en_US_POSIX") || name == "c" || name == "posix") {
            locale = icu::Locale::getRoot();
        }
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(locale, status));
        if (U_FAILURE(status) || !made) {
            status = U_ZERO_ERROR;
            made.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
        }
        if (made) made->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        return made;
    }();
    return collator.get();
}

}  // namespace

std::string sortKey(std::string_view utf8) {
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), int32_t(utf8.size())));
    icu::Collator* collator = threadCollator();
    if (collator == nullptr) return std::string(utf8);
    std::string key(std::size_t(utf8.size()) * 4 + 16, '\0');
    int32_t length = collator->getSortKey(text, reinterpret_cast<uint8_t*>(key.data()), int32_t(key.size()));
    if (length > int32_t(key.size())) {
        key.resize(std::size_t(length));
        length = collator->getSortKey(text, reinterpret_cast<uint8_t*>(key.data()), int32_t(key.size()));
    }
    // The key ends in a zero byte, which no other position holds: without it, keys still compare alike.
    key.resize(length > 0 ? std::size_t(length - 1) : 0);
    return key;
}

int compare(std::string_view a, std::string_view b) {
    icu::Collator* collator = threadCollator();
    if (collator == nullptr) return a.compare(b);
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result = collator->compareUTF8(icu::StringPiece(a.data(), int32_t(a.size())),
                                                          icu::StringPiece(b.data(), int32_t(b.size())), status);
    return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

}  // namespace collate
