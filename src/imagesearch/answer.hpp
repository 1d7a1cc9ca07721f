/*
 * Turns a service's JSON text into a checked tree. parseAnswer converts the parser's exceptions
 * into an error result, and the other helpers test a value's type before a caller reads it.
 * Lookups hand out pointers into the parsed tree, so the caller must keep that tree alive and
 * unchanged while using them.
 */
#pragma once
// Reading the JSON answers of search services: each step names what it found wrong.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.hpp"

namespace imagesearch {

using json = nlohmann::json;

inline base::Result<json> parseAnswer(std::string_view text) {
    try {
        return json::parse(text);
    } catch (const json::exception& e) {
        return base::fail("malformed JSON ({})", e.what());
    }
}

enum class Kind { Object, Array, String, Integer };

inline bool hasKind(const json& value, Kind kind) {
    switch (kind) {
        case Kind::Object: return value.is_object();
        case Kind::Array: return value.is_array();
        case Kind::String: return value.is_string();
        // True for signed and unsigned integers alike, but not for a floating-point value such as
        // 1.0.
        case Kind::Integer: return value.is_number_integer();
    }
    return false;
}

inline std::string_view kindName(Kind kind) {
    switch (kind) {
        case Kind::Object: return "an object";
        case Kind::Array: return "an array";
        case Kind::String: return "a string";
        case Kind::Integer: return "an integer";
    }
    return "";
}

// The member `name` of an object, which must be of `kind`; null when it is absent.
inline base::Result<const json*> optionalMember(const json& object, std::string_view name, Kind kind) {
    // On a value that is not an object, find gives end(), which would look like an absent member;
    // callers therefore check with expectKind first.
    const auto found = object.find(name);
    if (found == object.end()) return nullptr;
    // A member that is present but null has none of the four kinds, so it fails here instead of
    // counting as absent.
    if (!hasKind(*found, kind)) return base::fail("member \"{}\" is not {}", name, kindName(kind));
    return &*found;
}

inline base::Result<const json*> member(const json& object, std::string_view name, Kind kind) {
    auto found = optionalMember(object, name, kind);
    // optionalMember reports absence as a success holding null, which becomes an error here; a
    // wrong type is already an error and passes through.
    if (found && *found == nullptr) return base::fail("missing member \"{}\"", name);
    return found;
}

inline base::Status expectKind(const json& value, std::string_view what, Kind kind) {
    if (!hasKind(value, kind)) return base::fail("{} is not {}", what, kindName(kind));
    return base::ok();
}

}  // namespace imagesearch
