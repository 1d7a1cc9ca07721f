#pragma once
// Keeps the icons of the items in and near the view in the pool's layers: asks the icon source for them, most
// wanted first (the rows in view, then the margins, ahead of the scrolling first), uploads its answers a few a
// frame, and gives a layer whose item left the margins to the next icon that needs one.

#include <climits>
#include <cstdint>
#include <span>
#include <vector>

#include "launcher/grid.hpp"
#include "launcher/list/list.hpp"
#include "launcher/list/pool.hpp"

namespace launcher {

class iconLoader {
public:
    iconLoader(IconSource& source, list::iconPool& pool) : source(&source), pool(&pool) {}

    // Gives the pool room for the screen and its margins at the list's layout, growing it when the layout came
    // to show more icons; false when the driver cannot hold one screen of icons.
    bool fitPool(list::List& list, double aspectRatio);
    // Takes the answers that are ready into layers, at most `budget` of them (all with a negative budget).
    int takeAnswers(list::List& list, int budget);
    // Asks for the icons in and near the view when what they are changed: the view moved by a row, the list,
    // the layout or the pool changed. `shown[k]` is the entry of grid item k.
    void wishNear(list::List& list, std::span<const GridEntry* const> shown, double aspectRatio);
    // After list.replaceItems(previous...): items whose `changed` is set show another tile now; with `retry`,
    // icons that could not be had are asked for again.
    void replaced(list::List& list, std::span<const int> previous, std::span<const std::uint8_t> changed,
                  int oldCount, bool retry);
    // How many items of `span` show their icon or why it could not be had.
    int finished(const list::List& list, list::positionSpan span) const;

    // What a layer holds.
    struct layerUse {
        int item = -1;  // none
        IconKind kind = IconKind::Icon;
        bool stale = false;           // to be asked for again
        int priority = INT_MAX;       // its place among the wishes; INT_MAX once it is not wished for
        std::uint64_t wishedIn = 0;   // the round of wishes that last counted it
    };
    const std::vector<layerUse>& layers() const { return layerTable; }

private:
    struct pendingTicket {
        std::uint64_t ticket = 0;
        int item = 0;
        int priority = 0;
        std::uint64_t wishedIn = 0;
    };
    // Forgets every layer's icon (the pool was made anew).
    void clearLayers(list::List& list);
    int layerFor(list::List& list, int item, int priority);
    bool needsAnswer(const list::List& list, int item) const;

    IconSource* source;
    list::iconPool* pool;
    std::vector<layerUse> layerTable;
    std::vector<pendingTicket> pending;
    std::vector<std::uint64_t> ticketOf;  // by item; 0 when none is pending
    std::vector<IconRequest> wishes;
    std::uint64_t nextTicket = 1;
    std::uint64_t round = 0;
    bool dirty = true;
    bool scrollingDown = true;
    int wishedFirstRow = -1;
    int wishedLastRow = -1;
    int wishedPerRow = 0;
};

}  // namespace launcher
