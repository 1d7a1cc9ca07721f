/*
 * Shares a limited pool of texture layers among the icons of a list. An item's `layer` and the
 * layer table's `item` point at each other, with layer 0 meaning no icon; likewise `ticketOf` and
 * `pending` tie items to requests under way. fitPool sizes the pool and tables, wishNear ranks the
 * icons around the view and asks the source for them, and takeAnswers uploads what comes back.
 * When the list changes, replaced renumbers both pairs, so layers and tickets survive for
 * unchanged games.
 */
#include "launcher/icons.hpp"

#include <algorithm>

namespace launcher {

bool iconLoader::fitPool(list::List& list, double aspectRatio) {
    const int screen = list::itemsOnScreen(list.layout, aspectRatio);
    const bool fresh = pool->layers() == 0;
    // One layer more than the screen holds is needed because layer 0 is never given to an icon.
    if (fresh && pool->driverLayers() < screen + 1) return false;
    const int limit = std::min(pool->driverLayers(), std::max(pool->layerLimit(), screen + 1));
    const int wanted = std::min(limit, list::itemsWanted(list.layout, aspectRatio) + 1);
    // The pool never shrinks here. With 40 layers, 45 wanted and a limit of 200, it grows to
    // max(45, 60) = 60 layers.
    if (!fresh && (wanted <= pool->layers() || pool->layers() >= limit)) return true;
    // Growing by half at least: a held size change does not remake the pool every frame.
    pool->allocate(fresh ? wanted : std::min(limit, std::max(wanted, pool->layers() * 3 / 2)));
    clearLayers(list);
    list.texture = pool->texture();
    return true;
}

void iconLoader::clearLayers(list::List& list) {
    // Items are detached while the old table still tells which ones held a layer; the assign below
    // then sizes it for the new pool.
    for (const layerUse& use : layerTable) {
        if (use.item >= 0 && use.item < int(list.layout.items.size())) {
            list.layout.items[std::size_t(use.item)].layer = 0;
        }
    }
    layerTable.assign(std::size_t(pool->layers()), layerUse{});
    for (const pendingTicket& p : pending) {
        if (p.item < int(ticketOf.size())) ticketOf[std::size_t(p.item)] = 0;
    }
    // An answer to one of these tickets may still arrive; takeAnswers finds no match for it and
    // just gives it back.
    pending.clear();
    dirty = true;
}

bool iconLoader::needsAnswer(const list::List& list, int item) const {
    const int layer = list.layout.items[std::size_t(item)].layer;
    if (layer <= 0) return true;
    const layerUse& use = layerTable[std::size_t(layer)];
    return use.kind == IconKind::Loading || use.stale;
}

int iconLoader::layerFor(list::List& list, int item, int priority) {
    int& current = list.layout.items[std::size_t(item)].layer;
    // An icon thus replaces its own loading picture in place.
    if (current > 0 && layerTable[std::size_t(current)].item == item) return current;
    // A free layer, else the one wished for least lately, else one wished for less than this icon.
    int chosen = -1;
    for (int layer = 1; layer < int(layerTable.size()); ++layer) {
        const layerUse& use = layerTable[std::size_t(layer)];
        if (use.item < 0) {
            chosen = layer;
            break;
        }
        // A lower number means more wanted. For a new icon of priority 5 and layers at 3, 9 and
        // INT_MAX, the 3 is passed over, 9 becomes the candidate and INT_MAX then beats it. If no
        // layer is less wanted than the new icon, the result is 0.
        if (chosen < 0) {
            if (use.priority > priority) chosen = layer;
            continue;
        }
        const layerUse& best = layerTable[std::size_t(chosen)];
        if (use.priority > best.priority || (use.priority == best.priority && use.wishedIn < best.wishedIn)) {
            chosen = layer;
        }
    }
    if (chosen < 0) return 0;
    const int evicted = layerTable[std::size_t(chosen)].item;
    if (evicted >= 0 && evicted < int(list.layout.items.size())) list.layout.items[std::size_t(evicted)].layer = 0;
    layerTable[std::size_t(chosen)] = layerUse{item, IconKind::Icon, false, priority, round};
    current = chosen;
    return chosen;
}

int iconLoader::takeAnswers(list::List& list, int budget) {
    int taken = 0;
    IconAnswer answer;
    // A negative budget never equals `taken` and so means no limit. The budget is tested first, so
    // no answer is taken without reaching done() below.
    while (budget != taken && source->take(answer)) {
        const auto found = std::find_if(pending.begin(), pending.end(),
                                        [&](const pendingTicket& p) { return p.ticket == answer.ticket; });
        if (found != pending.end()) {
            const int item = found->item;
            if (const int layer = layerFor(list, item, found->priority); layer > 0) {
                pool->upload(layer, answer.pixels);
                layerTable[std::size_t(layer)].kind = answer.kind;
                layerTable[std::size_t(layer)].stale = false;
            }
            // A loading picture keeps its ticket, as the real icon follows under the same one.
            if (answer.kind != IconKind::Loading) {
                ticketOf[std::size_t(item)] = 0;
                *found = pending.back();
                pending.pop_back();
            }
        }
        // Comes after the upload, since the pixels are valid only until this call, and also runs
        // for answers nobody waits for.
        source->done(answer);
        ++taken;
    }
    return taken;
}

void iconLoader::wishNear(list::List& list, std::span<const GridEntry* const> shown, double aspectRatio) {
    const list::positionSpan view = list.inView(aspectRatio);
    const int perRow = list.layout.itemsPerRow();
    // Most frames end here. clearLayers and replaced set `dirty` to force a new round although the
    // view stands still.
    if (!dirty && view.firstRow == wishedFirstRow && view.lastRow == wishedLastRow && perRow == wishedPerRow) return;
    if (view.firstRow != wishedFirstRow) scrollingDown = view.firstRow > wishedFirstRow;
    dirty = false;
    wishedFirstRow = view.firstRow;
    wishedLastRow = view.lastRow;
    wishedPerRow = perRow;
    ++round;

    const int n = int(list.layout.items.size());
    if (int(ticketOf.size()) != n) ticketOf.resize(std::size_t(n), 0);
    const int rows = (n + perRow - 1) / perRow;
    // Layer 0 is not counted. With an empty table this is -1 and nothing is wished for.
    const int capacity = int(layerTable.size()) - 1;
    const int margin = list::marginRows(list.layout, aspectRatio);
    wishes.clear();
    int wished = 0;
    auto wishRow = [&](int row) {
        if (row < 0 || row >= rows) return;
        for (int position = row * perRow; position < std::min(n, (row + 1) * perRow) && wished < capacity; ++position) {
            const int item = list.layout.itemOrder[std::size_t(position)];
            // Icons that already have a layer use up a number too, so the wishes never exceed the
            // layers there are to hold them.
            const int priority = wished++;
            if (const int layer = list.layout.items[std::size_t(item)].layer; layer > 0) {
                layerTable[std::size_t(layer)].priority = priority;
                layerTable[std::size_t(layer)].wishedIn = round;
            }
            if (!needsAnswer(list, item) || item >= int(shown.size())) continue;
            std::uint64_t& ticket = ticketOf[std::size_t(item)];
            if (ticket == 0) {
                ticket = nextTicket++;
                pending.push_back({ticket, item, priority, round});
            } else {
                // A request already under way keeps its ticket and only gets its new rank and
                // round, which saves it from the erase below.
                for (pendingTicket& p : pending) {
                    if (p.ticket == ticket) p = {ticket, item, priority, round};
                }
            }
            wishes.push_back({ticket, *shown[std::size_t(item)]});
        }
    };
    if (n > 0) {
        // Visible rows come first, then rows outward on both sides, the scrolling direction
        // leading. For rows 4 to 6, a margin of 2 and scrolling down, the order is 4, 5, 6, 7, 3,
        // 8, 2.
        for (int row = view.firstRow; row <= view.lastRow; ++row) wishRow(row);
        for (int k = 1; k <= margin; ++k) {
            wishRow(scrollingDown ? view.lastRow + k : view.firstRow - k);
            wishRow(scrollingDown ? view.firstRow - k : view.lastRow + k);
        }
    }
    // Layers and tickets not wished for in this round give way first.
    for (layerUse& use : layerTable) {
        // layerFor evicts the highest number first, so these go before any icon wished for now.
        if (use.wishedIn != round) use.priority = INT_MAX;
    }
    std::erase_if(pending, [&](const pendingTicket& p) {
        if (p.wishedIn == round) return false;
        ticketOf[std::size_t(p.item)] = 0;
        return true;
    });
    source->want(wishes);
}

// `previous[k]` is the old number of new item k, negative for a newcomer. With previous {1, -1, 0}
// and an oldCount of 3, newNumberOf becomes {2, 0, -1}: old item 2 is gone and loses its layer and
// ticket.
void iconLoader::replaced(list::List& list, std::span<const int> previous, std::span<const std::uint8_t> changed,
                          int oldCount, bool retry) {
    std::vector<int> newNumberOf(std::size_t(std::max(oldCount, 0)), -1);
    for (std::size_t k = 0; k < previous.size(); ++k) {
        const int old = previous[k];
        // A changed item is treated as gone, so its old picture is dropped and requested again.
        // Items past the end of `changed` count as unchanged.
        if (old >= 0 && old < oldCount && !(k < changed.size() && changed[k])) newNumberOf[std::size_t(old)] = int(k);
    }
    for (layerUse& use : layerTable) {
        if (use.item < 0) continue;
        use.item = use.item < oldCount ? newNumberOf[std::size_t(use.item)] : -1;
        if (use.item < 0) use = layerUse{};
        // The failure picture stays visible, but needsAnswer now reports true and the icon is
        // asked for again.
        if (retry && use.kind == IconKind::Failed) use.stale = true;
    }
    const int n = int(list.layout.items.size());
    for (int k = 0; k < n; ++k) {
        int& layer = list.layout.items[std::size_t(k)].layer;
        // A layer number is kept only if the table names the same item; otherwise the tile would
        // show another game's icon.
        if (layer <= 0 || layer >= int(layerTable.size()) || layerTable[std::size_t(layer)].item != k) layer = 0;
    }
    ticketOf.assign(std::size_t(n), 0);
    // Surviving tickets move to the new numbers, so answers still on their way reach the right
    // item.
    std::erase_if(pending, [&](pendingTicket& p) {
        p.item = p.item < oldCount ? newNumberOf[std::size_t(p.item)] : -1;
        if (p.item < 0) return true;
        ticketOf[std::size_t(p.item)] = p.ticket;
        return false;
    });
    dirty = true;
}

// `span.last` is exclusive. A failure picture counts as finished, since only a loading one still
// has an answer to come under its ticket.
int iconLoader::finished(const list::List& list, list::positionSpan span) const {
    int count = 0;
    for (int position = span.first; position < span.last; ++position) {
        const int layer = list.layout.items[std::size_t(list.layout.itemOrder[std::size_t(position)])].layer;
        count += layer > 0 && layerTable[std::size_t(layer)].kind != IconKind::Loading;
    }
    return count;
}

}  // namespace launcher
