/*
 * Joins selection, layout, scroll and renderer into one grid. Selection commands work out a grid
 * position and hand it to the layout; Render then animates the layout, aims the scroll at the
 * selected item's destination and submits the icons that show. The scroll offset is added to grid
 * y, so it turns negative further down the grid and the view's top lies at -scroll.current. The
 * layout animates only within the band that setView derives from the scroll, so the band has to be
 * set before the steps that rely on it.
 */
#include "launcher/list/list.hpp"

#include <algorithm>
#include <cmath>

namespace launcher::list {

List::List(int itemCount, opengl::Context& context, double aspectRatio) : render(context) {
    layout.items.resize(std::size_t(std::max(itemCount, 0)));
    layout.itemOrder.resize(layout.items.size());
    for (std::size_t i = 0; i < layout.items.size(); ++i) {
        layout.items[i].number = int(i);
        layout.itemOrder[i] = int(i);
    }
    // With the layout's unlimited default band, settleOutOfView would settle nothing and the whole
    // list would glide.
    setView(aspectRatio);
    // Those out of view start in their places; the others a quarter of the way from the corner, as in newLayout.
    layout.resetSizes();
    layout.layoutItems();
    layout.settleOutOfView();
    layout.updatePositions();
}

// Covers both the current and the target offset, so the whole stretch of a running scroll is
// animated. At 16:9 with both at 0, the band runs from -0.28125 to 0.84375.
void List::setView(double aspectRatio) {
    const double visibleHeight = aspectRatio > 0 ? 1 / aspectRatio : 1;
    // Half a screen of margin: what glides in from just outside is seen arriving.
    layout.viewTop = -std::max(scroll.current, scroll.target) - 0.5 * visibleHeight;
    layout.viewBottom = -std::min(scroll.current, scroll.target) + 1.5 * visibleHeight;
}

void List::moveSelection(mover move) {
    if (layout.items.empty()) return;
    selection = (selection.*move)(layout.dimensions());
    layout.setSelection(selection.itemOrderNumber);
}

void List::Shuffle() {
    if (layout.items.empty()) return;
    layout.Shuffle();
    // The layout has followed the selected item to its new position; without this copy the next
    // move would start from the old one.
    selection = {layout.selectedItemOrderNumber};
}

void List::select(int position) {
    if (layout.items.empty()) return;
    selection = {std::clamp(position, 0, int(layout.items.size()) - 1)};
    layout.setSelection(selection.itemOrderNumber);
}

// A short last row pulls the selection back to the last item: with 13 items at 6 per row, two rows
// down from position 5 gives 2 * 6 + 5 = 17, cut to 12.
void List::moveRows(int rows) {
    if (layout.items.empty()) return;
    const int n = int(layout.items.size());
    const int perRow = layout.itemsPerRow();
    const int column = selection.itemOrderNumber % perRow;
    const int lastRow = (n - 1) / perRow;
    const int row = std::clamp(selection.itemOrderNumber / perRow + rows, 0, lastRow);
    select(std::min(row * perRow + column, n - 1));
}

// Rounds down, so a row cut by the edge does not count: at 16:9 and the default sizes, 0.5625 /
// 0.165 = 3.4 gives 3.
int List::rowsPerPage(double aspectRatio) const {
    const double visibleHeight = aspectRatio > 0 ? 1 / aspectRatio : 1;
    return std::max(1, int(visibleHeight / layout.step()));
}

void List::settleScroll(double aspectRatio) {
    scrollSelectionIntoView(aspectRatio);
    // The order matters: the target is set first, then the jump, and only then the band, which now
    // spans just the final view, so items bound for places beyond it settle.
    scroll.current = scroll.target;
    setView(aspectRatio);
    layout.settleOutOfView();
}

void List::replaceItems(int count, std::span<const int> previous, int selected) {
    layout.replaceItems(count, previous, selected);
    selection = {layout.selectedItemOrderNumber};
}

int List::selectedItem() const {
    if (layout.items.empty()) return -1;
    return layout.itemOrder[std::size_t(layout.selectedItemOrderNumber)];
}

// Needs at least one item. The edges include one gap beyond the icon's unselected size: in the
// first row, with the defaults, 0.0875 - 0.115 = -0.0275 and 0.0875 + 0.115 = 0.2025.
List::topBottom List::getSelectionTopBottom() const {
    const gridItem& selected = layout.items[std::size_t(layout.itemOrder[std::size_t(layout.selectedItemOrderNumber)])];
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
        // Moves just far enough to show the lower edge. With the defaults at 16:9, the fourth row
        // ends at 0.6975, so the target becomes 0.5625 - 0.6975 = -0.135. A selection already
        // inside the view leaves the target alone.
        scroll.setTarget(visibleHeight - edges.selectionBottom);
    }
}

positionSpan List::inView(double aspectRatio) const {
    const int n = int(layout.items.size());
    if (n == 0) return {};
    const double visibleHeight = aspectRatio > 0 ? 1 / aspectRatio : 1;
    const double top = -scroll.current;
    const double bottom = top + visibleHeight;
    // The selected icon reaches half its enlarged size beyond its centre.
    const double reach = 0.75 * layout.itemSize;
    const double first = layout.firstCentre();
    const int perRow = layout.itemsPerRow();
    const int rows = (n + perRow - 1) / perRow;
    // Solves first + row * step for the rows whose icons can touch the view. With the defaults at
    // 16:9 and offset 0, the last row is floor(0.55 / 0.165) = 3. The clamps keep at least one
    // existing row.
    const int firstRow = std::clamp(int(std::ceil((top - reach - first) / layout.step())), 0, rows - 1);
    const int lastRow = std::clamp(int(std::floor((bottom + reach - first) / layout.step())), firstRow, rows - 1);
    return {firstRow * perRow, std::min(n, (lastRow + 1) * perRow), firstRow, lastRow};
}

void List::Render(double aspectRatio) {
    setView(aspectRatio);
    // Runs before the drawing below, which relies on fresh moving flags: an item without the flag
    // stands at its grid place, so its row tells whether it shows.
    layout.updatePositions();
    scrollSelectionIntoView(aspectRatio);
    scroll.updatePosition();

    render.begin();
    const int selected = selectedItem();
    if (selected >= 0) {
        const double visibleHeight = 1 / aspectRatio;
        const double top = -scroll.current;
        const double bottom = top + visibleHeight;
        auto shows = [&](const gridItem& item) {
            const double half = 0.5 * item.size;
            return item.y + half >= top && item.y - half <= bottom;
        };
        // Items at rest in the rows in view, then those on their way anywhere; the selected one last, on top.
        const positionSpan span = inView(aspectRatio);
        for (int position = span.first; position < span.last; ++position) {
            const gridItem& item = layout.items[std::size_t(layout.itemOrder[std::size_t(position)])];
            // Moving items are left to the next loop, since they may be far from their row; taking
            // them here too would draw them twice.
            if (!item.moving && item.number != selected) render.add(item);
        }
        for (int number : layout.movingItems) {
            const gridItem& item = layout.items[std::size_t(number)];
            if (number != selected && shows(item)) render.add(item);
        }
        if (shows(layout.items[std::size_t(selected)])) render.add(layout.items[std::size_t(selected)]);
    }
    render.draw(texture, float(aspectRatio), float(scroll.current));
}

}  // namespace launcher::list
