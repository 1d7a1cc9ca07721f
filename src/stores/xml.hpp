#pragma once
// A small XML reader for store manifests: elements, attributes, text, CDATA and the predefined and numeric
// entities. Names lose their namespace prefix; no DTD is read.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"

namespace stores {

struct XmlElement {
    std::string name;  // without a prefix: "uap:VisualElements" is "VisualElements"
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string text;  // the character data directly inside, concatenated
    std::vector<XmlElement> children;

    // The first child element of that name (letter case ignored); null when there is none.
    const XmlElement* child(std::string_view name) const;
    // An attribute's value (name's letter case ignored); "" when missing.
    std::string_view attribute(std::string_view name) const;
};

// The document's root element. The text must be UTF-8 (decodeText converts UTF-16 first).
base::Result<XmlElement> parseXml(std::string_view text);

}  // namespace stores
