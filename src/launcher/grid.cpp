#include "launcher/grid.hpp"
#include "launcher/filter/filter.hpp"

#include "opengl/context.hpp"

#include <utility>

namespace launcher {

void GridList::index() {
    byKey.clear();
    byKey.reserve(entries.size());
    searchKeys.clear();
    searchKeys.reserve(entries.size());
    for (std::size_t k = 0; k < entries.size(); ++k) {
        byKey.emplace(entries[k].key, int(k));
        searchKeys.push_back(filter::searchKey(entries[k].name));
    }
}

void GridListMailbox::post(GridListPtr list) {
    GridListPtr replaced;
    {
        std::lock_guard lock(mutex);
        replaced = std::exchange(newest, std::move(list));
    }
    // A list posted before the frame took it is freed here, on the poster's thread.
    replaced.reset();
    freeRetired();
    // An idle window draws again to show it.
    opengl::RequestFrames();
}

GridListPtr GridListMailbox::take() {
    std::lock_guard lock(mutex);
    return std::exchange(newest, nullptr);
}

void GridListMailbox::retire(GridListPtr list) {
    if (!list) return;
    std::lock_guard lock(mutex);
    retired.push_back(std::move(list));
}

void GridListMailbox::freeRetired() {
    std::vector<GridListPtr> freed;
    {
        std::lock_guard lock(mutex);
        freed.swap(retired);
    }
}

}  // namespace launcher
