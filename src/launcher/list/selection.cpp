/*
 * Works out the neighbour of a grid position by index arithmetic alone. Vertical moves add or
 * subtract a row length, horizontal ones wrap at the length of their own row, and a shorter last
 * row is the special case in each.
 */
#include "launcher/list/selection.hpp"

namespace launcher::list {
namespace {

// With 8 items, 3 per row, the remainder is 2: row 2 holds 2 items, the others 3.
int itemsInRow(const dimensions& d, int orderNumber) {
    const int row = orderNumber / d.itemsPerRow;
    const int remainder = d.itemCount % d.itemsPerRow;
    return row == d.rowCount - 1 && remainder != 0 ? remainder : d.itemsPerRow;
}

}  // namespace

selection selection::moveUp(const dimensions& d) const {
    if (d.itemCount == 0) return *this;
    const int s = itemOrderNumber;
    const int t = s - d.itemsPerRow;
    if (t >= 0) return {t};
    // From position 2 of 8 with 3 per row: -1 + 9 = 8 does not exist, so 7 is taken.
    const int sameColumnInLastRow = t + d.itemsPerRow * d.rowCount;
    return {sameColumnInLastRow < d.itemCount ? sameColumnInLastRow : d.itemCount - 1};
}

selection selection::moveDown(const dimensions& d) const {
    if (d.itemCount == 0) return *this;
    const int t = itemOrderNumber + d.itemsPerRow;
    if (t < d.itemCount) return {t};
    const int rowNumber = t / d.itemsPerRow;
    if (rowNumber == d.rowCount - 1) return {d.itemCount - 1};  // the partial last row lacks this column
    // Past the last row, back to the top of the same column: 6 + 3 = 9 gives 0.
    return {t % d.itemsPerRow};
}

selection selection::moveLeft(const dimensions& d) const {
    if (d.itemCount == 0) return *this;
    const int s = itemOrderNumber;
    if (s % d.itemsPerRow != 0) return {s - 1};
    return {s + itemsInRow(d, s) - 1};
}

selection selection::moveRight(const dimensions& d) const {
    if (d.itemCount == 0) return *this;
    const int s = itemOrderNumber;
    const int rightmostColumn = itemsInRow(d, s) - 1;
    if (s % d.itemsPerRow == rightmostColumn) return {s - rightmostColumn};
    return {s + 1};
}

}  // namespace launcher::list
