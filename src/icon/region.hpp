#pragma once
// A square within a picture.

#include <cstdint>

namespace icon {

struct Region {
    std::int64_t Left = 0;
    std::int64_t Top = 0;
    std::int64_t Size = 0;

    bool IsEmpty() const { return Size == 0; }
    bool operator==(const Region&) const = default;
};

}  // namespace icon
