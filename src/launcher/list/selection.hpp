#pragma once
// The selected grid position and its moves, which wrap within rows and columns.

namespace launcher::list {

struct dimensions {
    int itemsPerRow = 1;  // at least 1
    int rowCount = 0;
    int itemCount = 0;
};

// A grid position (positions count row by row from the top left). Each move returns the new position; on an
// empty grid every move keeps the position.
struct selection {
    int itemOrderNumber = 0;

    selection moveUp(const dimensions& d) const;
    selection moveDown(const dimensions& d) const;
    selection moveLeft(const dimensions& d) const;
    selection moveRight(const dimensions& d) const;
};

}  // namespace launcher::list
