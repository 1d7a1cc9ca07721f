#include "launcher/list/list.hpp"

#include <algorithm>

namespace launcher::list {

List::List(int itemCount, opengl::Context& context) : render(itemCount, context) { layout = newLayout(itemCount); }

List NewList(int itemCount, opengl::Context& context) { return List(itemCount, context); }

void List::moveSelection(mover move) {
    if (layout.items.empty()) return;
    selection = (selection.*move)(layout.dimensions());
    layout.setSelection(selection.itemOrderNumber);
}

void List::Shuffle() {
    if (layout.items.empty()) return;
    layout.Shuffle();
    selection = {0};
    layout.setSelection(0);
}

List::topBottom List::getSelectionTopBottom() const {
    const gridItem& selected = layout.items[layout.itemOrder[layout.selectedItemOrderNumber]];
    // Where the selection is going, not where it glides now: the view does not chase the start-up animation.
    const double reach = 0.5 * layout.itemSize + layout.gapThickness;
    return {selected.destination.y - reach, selected.destination.y + reach};
}

void List::scrollSelectionIntoView(double aspectRatio) {
    if (layout.items.empty()) return;
    const double visibleHeight = 1 / aspectRatio;
    const topBottom edges = getSelectionTopBottom();
    if (scroll.target + edges.selectionTop < 0) {
        // Never past the grid's top: its first row keeps the same margin as its sides.
        scroll.setTarget(std::min(-edges.selectionTop, 0.0));
    } else if (scroll.target + edges.selectionBottom > visibleHeight) {
        scroll.setTarget(visibleHeight - edges.selectionBottom);
    }
}

void List::Render(double aspectRatio) {
    const std::vector<gridItem>& items = layout.updatePositions();
    scrollSelectionIntoView(aspectRatio);
    scroll.updatePosition();
    render.draw(items, float(aspectRatio), float(scroll.current));
}

}  // namespace launcher::list
