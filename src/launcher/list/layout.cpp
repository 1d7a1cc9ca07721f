/*
 * Computes where each icon of a row-by-row grid belongs and eases it there in steps. Changes of
 * size, gap or order rewrite the destinations through layoutItems, and updatePositions then moves
 * the drawn positions towards them, one step per call. Items never change their index; itemOrder
 * alone says which grid position each takes, so the selected item is
 * items[itemOrder[selectedItemOrderNumber]].
 */
#include "launcher/list/layout.hpp"

#include <algorithm>
#include <numeric>

namespace launcher::list {

namespace {
constexpr double selectedScale = 1.5;
constexpr double minimumItemSize = 0.01;
constexpr double minimumGap = 0.001;
constexpr std::uint64_t shuffleSeed = 1;
}  // namespace

std::mt19937_64& processRandom() {
    static std::mt19937_64 random(shuffleSeed);
    return random;
}

layout newLayout(int itemCount) {
    layout l;
    const int n = std::max(itemCount, 0);
    l.items.resize(n);
    l.itemOrder.resize(n);
    for (int i = 0; i < n; ++i) {
        l.items[i].number = i;
        l.itemOrder[i] = i;
    }
    // The first item starts selected: it grows to the selected size as after any move.
    l.resetSizes();
    // Destinations must exist before the first step: the items start at (0, 0), and the step takes
    // them a quarter of the way.
    l.layoutItems();
    l.updatePositions();
    return l;
}

int layout::itemsPerRow() const {
    const double selectedItemSize = selectedScale * itemSize;
    const double minimumPaddingThickness = 0.5 * (selectedItemSize - itemSize);
    const double unpaddedWidth = 1 - 2 * minimumPaddingThickness;
    // n icons have n - 1 gaps between them, so one gap is added to the width before dividing. With
    // size 0.1 and gap 0.065, (0.95 + 0.065) / 0.165 = 6.15 gives 6.
    const int perRow = static_cast<int>((unpaddedWidth + gapThickness) / (gapThickness + itemSize));
    return std::max(perRow, 1);
}

struct dimensions layout::dimensions() const {
    const int perRow = itemsPerRow();
    const int n = static_cast<int>(items.size());
    // Rounds up, so a partial row counts; no items give 0 rows.
    return {perRow, (perRow + n - 1) / perRow, n};
}

void layout::layoutItems() {
    const int perRow = itemsPerRow();
    const double step = itemSize + gapThickness;
    const double rowWidth = perRow * step - gapThickness;
    // Centres the row: 6 icons of 0.1 with gaps of 0.065 span 0.925, so the first centre is at
    // 0.05 + 0.0375 = 0.0875. The same value serves as the top margin.
    const double first = 0.5 * itemSize + 0.5 * (1 - rowWidth);
    position cursor{first, first};
    int column = 0;
    for (int number : itemOrder) {
        items[number].destination = cursor;
        cursor.x += step;
        if (++column == perRow) {
            column = 0;
            cursor.x = first;
            cursor.y += step;
        }
    }
}

const std::vector<gridItem>& layout::updatePositions() {
    for (gridItem& item : items) {
        item.x += 0.25 * (item.destination.x - item.x);
        item.y += 0.25 * (item.destination.y - item.y);
        item.size += 0.5 * (item.targetSize - item.size);
    }
    return items;
}

void layout::resetSizes() {
    // Sizes jump to the new value at once; only the selected item then grows again from there.
    for (gridItem& item : items) item.size = item.targetSize = itemSize;
    if (!items.empty()) items[itemOrder[selectedItemOrderNumber]].targetSize *= selectedScale;
}

void layout::setSelection(int orderNumber) {
    if (items.empty()) return;
    // The old item must shrink before the index is overwritten, as it is found through it.
    items[itemOrder[selectedItemOrderNumber]].targetSize = itemSize;
    selectedItemOrderNumber = orderNumber;
    items[itemOrder[selectedItemOrderNumber]].targetSize = selectedScale * itemSize;
    updatePositions();
}

void layout::IncreaseSize(double amount) {
    itemSize += amount * itemSize;
    if (itemSize + 2 * gapThickness > 1) itemSize = 1 - 2 * gapThickness;
    resetSizes();
    layoutItems();
}

void layout::DecreaseSize(double amount) {
    itemSize -= amount * itemSize;
    if (itemSize < minimumItemSize) itemSize = minimumItemSize;
    resetSizes();
    layoutItems();
}

void layout::IncreaseSpacing(double amount) {
    // Growth is proportional, so a gap of 0 would stay 0 without this start value.
    if (gapThickness == 0) gapThickness = minimumGap;
    gapThickness += amount * gapThickness;
    if (2 * gapThickness + itemSize > 1) gapThickness = 0.5 * (1 - itemSize);
    layoutItems();
}

void layout::DecreaseSpacing(double amount) {
    gapThickness -= amount * gapThickness;
    if (gapThickness < minimumGap) gapThickness = 0;
    layoutItems();
}

void layout::Shuffle(std::mt19937_64& random) {
    const int n = static_cast<int>(items.size());
    if (n == 0) return;
    std::vector<int> remainingItemNumbers(n);
    std::iota(remainingItemNumbers.begin(), remainingItemNumbers.end(), 0);
    const int selectedItemNumber = itemOrder[selectedItemOrderNumber];
    int remainingItemCount = n;
    for (int orderNumber = 0; orderNumber < n; ++orderNumber) {
        const int k = std::uniform_int_distribution<int>(0, remainingItemCount - 1)(random);
        const int item = remainingItemNumbers[k];
        // Fills the hole with the last remaining number, so none is drawn twice: after drawing 0
        // from {0, 1, 2}, the next draw is from {2, 1}.
        remainingItemNumbers[k] = remainingItemNumbers[remainingItemCount - 1];
        itemOrder[orderNumber] = item;
        if (item == selectedItemNumber) selectedItemOrderNumber = orderNumber;
        --remainingItemCount;
    }
    layoutItems();
}

}  // namespace launcher::list
