#pragma once
// What reading one record may cost: its parsed form takes at most limits::recordCostPerByte times the record's
// bytes (and limits::recordCostAllowance more), and its values nest at most limits::recordDepth deep. A record
// past either fails as too large as soon as the parser sees it.

#include <cstdint>

#include "base/error.hpp"
#include "base/limits.hpp"

namespace stores {

class RecordBudget {
public:
    explicit RecordBudget(std::uint64_t bytes)
        : total_(bytes * base::limits::recordCostPerByte + base::limits::recordCostAllowance), left_(total_) {}

    // Takes `cost` bytes of memory from the budget.
    base::Status spend(std::uint64_t cost) {
        if (cost > left_) return base::tooLarge("reading it would take more than {} of memory", base::limits::sizeText(total_));
        left_ -= cost;
        return base::ok();
    }

    // A value `depth` levels deep (the top level being 1).
    static base::Status enter(int depth) {
        if (depth > base::limits::recordDepth) return base::tooLarge("nested deeper than {} levels", base::limits::recordDepth);
        return base::ok();
    }

private:
    std::uint64_t total_;
    std::uint64_t left_;
};

}  // namespace stores
