/*
 * Turns an item order, an icon size and a gap into a destination and a target size for each item,
 * and moves the items towards them step by step. Changed items go through startMoving, which
 * either puts them in place at once or lists them in movingItems; updatePositions advances the
 * listed items and drops those that have arrived. The selection is stored as a grid position, not
 * as an item number, so code that rewrites itemOrder must carry selectedItemOrderNumber along.
 */
#include "launcher/list/layout.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace launcher::list {

namespace {
constexpr double selectedScale = 1.5;
constexpr double minimumItemSize = 0.01;
constexpr double minimumGap = 0.001;
constexpr std::uint64_t shuffleSeed = 1;
// Closer than this to its place and size, an item is at rest (a millionth of a pixel on a 1920-wide screen).
constexpr double restDistance = 1e-9;
}  // namespace

// Returned by reference so that each shuffle continues one sequence; drawing from a copy would
// leave the state unchanged and repeat the same order.
std::mt19937_64& processRandom() {
    static std::mt19937_64 random(shuffleSeed);
    return random;
}

layout newLayout(int itemCount) {
    layout l;
    const int n = std::max(itemCount, 0);
    l.items.resize(std::size_t(n));
    l.itemOrder.resize(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        l.items[std::size_t(i)].number = i;
        l.itemOrder[std::size_t(i)] = i;
    }
    // The first item starts selected: it grows to the selected size as after any move.
    l.resetSizes();
    // The view band is still unlimited here, so the items glide from (0, 0), and the step below
    // takes them the first quarter of the way.
    l.layoutItems();
    l.updatePositions();
    return l;
}

// A row of k icons has k - 1 gaps, so one gap is added to the width before dividing by the step.
// Half of the selected icon's extra size is left free at each side for its growth. With the
// defaults, (0.95 + 0.065) / 0.165 = 6.15 gives 6 per row.
int layout::itemsPerRow() const {
    const double selectedItemSize = selectedScale * itemSize;
    const double minimumPaddingThickness = 0.5 * (selectedItemSize - itemSize);
    const double unpaddedWidth = 1 - 2 * minimumPaddingThickness;
    const int perRow = static_cast<int>((unpaddedWidth + gapThickness) / (gapThickness + itemSize));
    return std::max(perRow, 1);
}

// Rounds the row count up: 13 items at 6 per row give (6 + 13 - 1) / 6 = 3 rows, and no items give
// 0.
struct dimensions layout::dimensions() const {
    const int perRow = itemsPerRow();
    const int n = static_cast<int>(items.size());
    return {perRow, (perRow + n - 1) / perRow, n};
}

double layout::firstCentre() const {
    // No gap follows the last icon, hence the subtraction. With the defaults the row is 6 * 0.165
    // - 0.065 = 0.925 wide, and the first centre lies at 0.05 + 0.0375 = 0.0875.
    const double rowWidth = itemsPerRow() * step() - gapThickness;
    return 0.5 * itemSize + 0.5 * (1 - rowWidth);
}

// Reckons with the largest size involved, so a doubtful item counts as visible. Both the current
// and the final place must lie outside.
bool layout::outOfView(const gridItem& item) const {
    const double reach = 0.5 * selectedScale * std::max(itemSize, std::max(item.size, item.targetSize));
    auto outside = [&](double y) { return y + reach < viewTop || y - reach > viewBottom; };
    return outside(item.y) && outside(item.destination.y);
}

void layout::startMoving(gridItem& item) {
    if (outOfView(item)) {
        // Nobody sees it travel: it is in its place at once.
        static_cast<position&>(item) = item.destination;
        // An item that was already listed keeps its entry and its flag here; the next
        // updatePositions finds it at rest and removes it.
        item.size = item.targetSize;
        return;
    }
    // A listed item just picks up its new destination or size; a second entry would advance it
    // twice per step.
    if (item.moving) return;
    item.moving = true;
    movingItems.push_back(item.number);
}

void layout::moveTo(gridItem& item, position destination) {
    if (item.destination.x == destination.x && item.destination.y == destination.y) return;
    item.destination = destination;
    startMoving(item);
}

void layout::resize(gridItem& item, double target) {
    if (item.targetSize == target) return;
    item.targetSize = target;
    startMoving(item);
}

void layout::layoutItems() {
    const int perRow = itemsPerRow();
    const double first = firstCentre();
    position cursor{first, first};
    int column = 0;
    for (int number : itemOrder) {
        moveTo(items[std::size_t(number)], cursor);
        cursor.x += step();
        if (++column == perRow) {
            column = 0;
            cursor.x = first;
            cursor.y += step();
        }
    }
}

const std::vector<gridItem>& layout::updatePositions() {
    for (std::size_t k = 0; k < movingItems.size();) {
        gridItem& item = items[std::size_t(movingItems[k])];
        if (!outOfView(item)) {
            // Each step closes a quarter of the distance and half of the size difference: a
            // distance of 0.4 becomes 0.3, then 0.225. Such a motion only creeps closer, so
            // restDistance ends it and the exact values are assigned.
            item.x += 0.25 * (item.destination.x - item.x);
            item.y += 0.25 * (item.destination.y - item.y);
            item.size += 0.5 * (item.targetSize - item.size);
        }
        const bool atRest = std::abs(item.destination.x - item.x) < restDistance &&
                            std::abs(item.destination.y - item.y) < restDistance &&
                            std::abs(item.targetSize - item.size) < restDistance;
        if (atRest || outOfView(item)) {
            static_cast<position&>(item) = item.destination;
            item.size = item.targetSize;
            item.moving = false;
            // The last entry fills the hole and k stays put, so that entry gets its step too. The
            // order of movingItems carries no meaning.
            movingItems[k] = movingItems.back();
            movingItems.pop_back();
            continue;
        }
        ++k;
    }
    return items;
}

// Looks only at the destination, unlike outOfView, so an item now in view but bound for a place
// outside jumps there as well. Entries in movingItems stay until the next updatePositions.
void layout::settleOutOfView() {
    for (gridItem& item : items) {
        const double reach = 0.5 * selectedScale * std::max(itemSize, item.targetSize);
        const double y = item.destination.y;
        if (y + reach < viewTop || y - reach > viewBottom) {
            static_cast<position&>(item) = item.destination;
            item.size = item.targetSize;
        }
    }
}

void layout::resetSizes() {
    for (gridItem& item : items) item.size = item.targetSize = itemSize;
    if (!items.empty()) resize(selectedItem(), selectedScale * itemSize);
}

// The old selection must be shrunk before the number changes, because selectedItem() reads that
// number. orderNumber must be a valid grid position. The call also advances the animation by one
// step.
void layout::setSelection(int orderNumber) {
    if (items.empty()) return;
    resize(selectedItem(), itemSize);
    selectedItemOrderNumber = orderNumber;
    resize(selectedItem(), selectedScale * itemSize);
    updatePositions();
}

void layout::IncreaseSize(double amount) {
    itemSize += amount * itemSize;
    // Keeps one icon with a gap on each side within the width of 1: at a gap of 0.065 the size
    // stops at 0.87.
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
    // Growth multiplies the gap, so a gap of zero, which DecreaseSpacing can produce, would never
    // grow again without this start value.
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
    std::vector<int> remainingItemNumbers(static_cast<std::size_t>(n));
    std::iota(remainingItemNumbers.begin(), remainingItemNumbers.end(), 0);
    // Must be read before the loop overwrites itemOrder.
    const int selectedItemNumber = itemOrder[std::size_t(selectedItemOrderNumber)];
    int remainingItemCount = n;
    for (int orderNumber = 0; orderNumber < n; ++orderNumber) {
        const int k = std::uniform_int_distribution<int>(0, remainingItemCount - 1)(random);
        const int item = remainingItemNumbers[std::size_t(k)];
        // Drawing without replacement: the last remaining number fills the drawn slot. From {0, 1,
        // 2, 3}, k = 1 draws 1 and leaves {0, 3, 2}, so no number comes twice and itemOrder stays
        // a permutation.
        remainingItemNumbers[std::size_t(k)] = remainingItemNumbers[std::size_t(remainingItemCount - 1)];
        itemOrder[std::size_t(orderNumber)] = item;
        if (item == selectedItemNumber) selectedItemOrderNumber = orderNumber;
        --remainingItemCount;
    }
    shuffled = true;
    layoutItems();
}

void layout::replaceItems(int count, std::span<const int> previous, int selected) {
    const int n = std::max(count, 0);
    std::vector<gridItem> next(static_cast<std::size_t>(n));
    // Maps old numbers to new ones, -1 for items that are gone. It has room for one new number per
    // old one, so `previous` must not name an old item twice.
    std::vector<int> newNumberOf(items.size(), -1);
    std::vector<bool> fresh(std::size_t(n), true);
    for (int k = 0; k < n; ++k) {
        gridItem& item = next[std::size_t(k)];
        const int old = k < int(previous.size()) ? previous[std::size_t(k)] : -1;
        if (old >= 0 && old < int(items.size())) {
            item = items[std::size_t(old)];
            newNumberOf[std::size_t(old)] = k;
            fresh[std::size_t(k)] = false;
        } else {
            item.size = item.targetSize = itemSize;
        }
        item.number = k;
        item.moving = false;
    }
    std::vector<int> order;
    order.reserve(std::size_t(n));
    // Example: old order {1, 2, 0} with previous = {2, -1, 0}. Old 1 is gone, old 2 becomes 0 and
    // old 0 becomes 2, then new item 1 follows: {0, 2, 1}.
    if (shuffled) {
        for (int old : itemOrder) {
            if (newNumberOf[std::size_t(old)] >= 0) order.push_back(newNumberOf[std::size_t(old)]);
        }
        for (int k = 0; k < n; ++k) {
            if (fresh[std::size_t(k)]) order.push_back(k);
        }
    } else {
        for (int k = 0; k < n; ++k) order.push_back(k);
    }
    items = std::move(next);
    itemOrder = std::move(order);
    // These numbers refer to the old list. The moving flags were cleared above to match, so
    // startMoving can list items afresh.
    movingItems.clear();
    // Position 0 stays selected when `selected` is not in the new list.
    selectedItemOrderNumber = 0;
    for (int position = 0; position < n; ++position) {
        if (itemOrder[std::size_t(position)] == selected) selectedItemOrderNumber = position;
    }
    // Items kept glide from where they are; new ones stand in their places at once.
    layoutItems();
    for (int k = 0; k < n; ++k) {
        gridItem& item = items[std::size_t(k)];
        if (fresh[std::size_t(k)]) static_cast<position&>(item) = item.destination;
        item.targetSize = itemSize;
    }
    if (n > 0) selectedItem().targetSize = selectedScale * itemSize;
    // Catches what layoutItems passes over: items still gliding to an unchanged destination, and
    // those whose target size was set directly above.
    for (gridItem& item : items) {
        if (item.x != item.destination.x || item.y != item.destination.y || item.size != item.targetSize) {
            startMoving(item);
        }
    }
}

}  // namespace launcher::list
