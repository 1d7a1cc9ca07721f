#pragma once
// The grid as the driver sees it: selection, layout, renderer and scroll, animated and drawn once per frame.
// A frame draws only the icons in view and animates only those near it.

#include <cstdint>

#include "launcher/list/layout.hpp"
#include "launcher/list/render.hpp"
#include "launcher/list/scroll.hpp"
#include "launcher/list/selection.hpp"
#include "opengl/context.hpp"

namespace launcher::list {

// Grid positions [first, last) and the rows they fill.
struct positionSpan {
    int first = 0;
    int last = 0;
    int firstRow = 0;
    int lastRow = -1;  // inclusive
};

class List {
public:
    // The list's selection and the layout's selectedItemOrderNumber always hold the same position.
    list::selection selection;
    list::layout layout;
    list::render render;
    list::scroll scroll;
    // The pool's texture array, which the icons sample.
    std::uint32_t texture = 0;

    // Creates the renderer (the GL context must be current), then the layout of `itemCount` items for a window
    // of this aspect ratio: the items in view glide from the top-left corner, the others stand in their places.
    List(int itemCount, opengl::Context& context, double aspectRatio = 16.0 / 9.0);

    // One frame: animation step, scrolling, drawing.
    void Render(double aspectRatio);

    void SelectAbove() { moveSelection(&selection::moveUp); }
    void SelectBelow() { moveSelection(&selection::moveDown); }
    void SelectLeft() { moveSelection(&selection::moveLeft); }
    void SelectRight() { moveSelection(&selection::moveRight); }
    // A new random order; the selected item stays selected wherever it goes.
    void Shuffle();
    // Selects grid position `position` (clamped to the grid).
    void select(int position);
    // Moves the selection `rows` rows down (up when negative) in its column, stopping at the first and the last
    // row instead of wrapping.
    void moveRows(int rows);
    // The rows a page moves: those wholly in view, at least 1.
    int rowsPerPage(double aspectRatio) const;
    // Jumps the view to where the selection wants it, without gliding there.
    void settleScroll(double aspectRatio);
    // Takes a new list (see layout::replaceItems); the selection goes to item number `selected`.
    void replaceItems(int count, std::span<const int> previous, int selected);
    // The number of the selected item, or -1 without items.
    int selectedItem() const;

    void scrollSelectionIntoView(double aspectRatio);
    // The grid positions whose rows are in view with the scroll's current offset.
    positionSpan inView(double aspectRatio) const;

private:
    using mover = list::selection (list::selection::*)(const dimensions&) const;
    void moveSelection(mover move);
    void setView(double aspectRatio);
    struct topBottom {
        double selectionTop;
        double selectionBottom;
    };
    topBottom getSelectionTopBottom() const;
};

}  // namespace launcher::list
