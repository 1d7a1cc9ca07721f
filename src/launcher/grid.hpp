#pragma once
// What the grid shows and where its icons come from: the list of games, handed from the thread that makes it to
// the frame loop without a wait, and the icon source that makes icons off the frame's thread.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace launcher {

// One game of the grid. `name` and `key` view into records that `owner` keeps alive; the icon source knows what
// `owner` is.
struct GridEntry {
    std::shared_ptr<const void> owner;
    // Changes whenever what the entry's tile shows may change (its name, its icon).
    const void* content = nullptr;
    std::string_view name;
    // Unique in a list: the installation's directory. The selection follows it across lists.
    std::string_view key;
};

// The grid's games in their order, with an index by key and the names' search keys (filter::searchKey), made
// off the frame's thread.
struct GridList {
    std::vector<GridEntry> entries;
    std::unordered_map<std::string_view, int> byKey;
    std::vector<std::string> searchKeys;
    // Counts the lists made; a new one may also mean that icons which could not be had can be had now.
    std::uint64_t revision = 0;

    // Makes the index and the search keys.
    void index();
};
using GridListPtr = std::shared_ptr<const GridList>;

// The newest list, from the thread that makes lists to the frame loop. The frame takes it without waiting and
// gives back the list it replaces, which the maker's thread frees (a list of 10,000 games takes a while).
class GridListMailbox {
public:
    // Wakes an idle frame loop (opengl::RequestFrames) to show it.
    void post(GridListPtr list);
    // The newest list posted since the last take, or null.
    GridListPtr take();
    void retire(GridListPtr list);
    // Frees the retired lists; called by the thread that posts.
    void freeRetired();

private:
    std::mutex mutex;
    GridListPtr newest;
    std::vector<GridListPtr> retired;
};

// One icon the grid wants, for the entry it names.
struct IconRequest {
    std::uint64_t ticket = 0;
    GridEntry entry;
};

// What an answer's pixels show.
enum class IconKind {
    Icon,     // the game's icon
    Loading,  // its name with "Loading…": the icon comes later, under the same ticket
    Failed,   // its name and why its icon could not be had
};

// An answer: 256 x 256 RGBA pixels, rows top to bottom, valid until it is given back with done().
struct IconAnswer {
    std::uint64_t ticket = 0;
    IconKind kind = IconKind::Icon;
    std::span<const std::uint8_t> pixels;
    int slot = -1;  // the source's
};

// Makes the grid's icons off the frame's thread. Called on the frame's thread only; no call waits for an icon
// except waitForAnswer.
class IconSource {
public:
    virtual ~IconSource() = default;
    // The icons wanted now, most wanted first; replaces the previous wishes. Work on a ticket no longer wished
    // for may be dropped, and its answer never come.
    virtual void want(std::span<const IconRequest> requests) = 0;
    // An answer that is ready, without waiting.
    virtual bool take(IconAnswer& answer) = 0;
    // Gives the answer's pixels back.
    virtual void done(const IconAnswer& answer) = 0;
    // Waits until an answer is ready or `deadline` passes; true when one is ready.
    virtual bool waitForAnswer(std::chrono::steady_clock::time_point deadline) = 0;
};

}  // namespace launcher
