#pragma once
// Where each icon of the grid stands and how large it is drawn, in units of the window's width (y downwards
// from the top of the grid; positions are icon centres). Only the items near the view are animated: one whose
// place and position both lie outside the view's band takes its place at once, so that a frame's work follows
// the screen, not the library.

#include <limits>
#include <random>
#include <span>
#include <vector>

#include "launcher/list/selection.hpp"

namespace launcher::list {

struct position {
    double x = 0;
    double y = 0;
};

struct gridItem : position {
    int number = 0;  // its index in the grid's list; changes only when the list does
    position destination;
    double size = 0;
    double targetSize = 0;
    int layer = 0;        // the texture layer that holds its icon; 0 is the placeholder
    bool moving = false;  // listed in movingItems: not yet at its place or size
};

// The process-wide generator behind shuffles. Its seed is fixed, so the shuffles repeat from run to run.
std::mt19937_64& processRandom();

class layout {
public:
    std::vector<gridItem> items;  // indexed by number
    double itemSize = 0.1;
    double gapThickness = 0.065;
    std::vector<int> itemOrder;  // grid position -> item number; always a permutation
    int selectedItemOrderNumber = 0;
    bool shuffled = false;
    // The band of grid y, margins included, in which items are animated; everywhere unless set.
    double viewTop = -std::numeric_limits<double>::infinity();
    double viewBottom = std::numeric_limits<double>::infinity();
    // The items not yet at rest, each once.
    std::vector<int> movingItems;

    // At least 1, even when the icons are too large for a row.
    int itemsPerRow() const;
    struct dimensions dimensions() const;
    // The centre of the first column and of the first row, and the distance between neighbouring centres.
    double firstCentre() const;
    double step() const { return itemSize + gapThickness; }
    // Sets every destination from the item order.
    void layoutItems();
    // One animation step of the items not at rest; all items in number order.
    const std::vector<gridItem>& updatePositions();
    void resetSizes();
    void setSelection(int orderNumber);

    void IncreaseSize(double amount);
    void DecreaseSize(double amount);
    void IncreaseSpacing(double amount);
    void DecreaseSpacing(double amount);

    // A random order drawn from `random`; the selected item keeps the selection wherever it goes.
    void Shuffle(std::mt19937_64& random);
    void Shuffle() { Shuffle(processRandom()); }

    // Takes a new list of `count` items: `previous[k]` is the number that item k had, or -1 for a new item,
    // which appears in its place at once. The others glide to their new places; a shuffled order keeps them in
    // their order, with the new ones after them. `selected` is the number of the item to select.
    void replaceItems(int count, std::span<const int> previous, int selected);
    // Puts every item whose place lies outside the view's band in its place at once.
    void settleOutOfView();

private:
    gridItem& selectedItem() { return items[std::size_t(itemOrder[std::size_t(selectedItemOrderNumber)])]; }
    void moveTo(gridItem& item, position destination);
    void resize(gridItem& item, double target);
    void startMoving(gridItem& item);
    bool outOfView(const gridItem& item) const;
};

layout newLayout(int itemCount);

}  // namespace launcher::list
