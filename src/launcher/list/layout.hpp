#pragma once
// Where each icon of the grid stands and how large it is drawn, in units of the window's width (y downwards
// from the top of the grid; positions are icon centres).

#include <random>
#include <vector>

#include "launcher/list/selection.hpp"

namespace launcher::list {

struct position {
    double x = 0;
    double y = 0;
};

struct gridItem : position {
    int number = 0;  // fixed; also the texture layer of its icon
    position destination;
    double size = 0;
    double targetSize = 0;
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

    // At least 1, even when the icons are too large for a row.
    int itemsPerRow() const;
    struct dimensions dimensions() const;
    // Sets every destination from the item order.
    void layoutItems();
    // One animation step; the items in number order.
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
};

layout newLayout(int itemCount);

}  // namespace launcher::list
