/*
 * Drives the launcher's window: one frame handler follows the list of games, turns inputs into
 * moves and filters, feeds icons to the grid and draws background, grid and caption band. `Run`
 * builds the driver and hands its start, frame and stop handlers to the OpenGL loop; the grid is
 * made in the first frame, when the window's shape is known. `shown` is the state the methods
 * share: pointers into the entries of `games`, indexed by grid item, so both must change together,
 * which `showEntries` does for a new list and for a filter alike. Grid positions go through
 * `itemOrder` to an item, and through `shown` to an entry.
 */
#include "launcher/launcher.hpp"
#include "launcher/glvalues.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/utf8.hpp"
#include "launcher/filter/filter.hpp"

namespace launcher {
namespace {

constexpr double continuousUnitInterval = 5'000'000'000.0;  // 5 s held = one full unit
// A held input changes the grid by at most this much time a frame: the frame after a pause (minimised, idle)
// comes long after the one before.
constexpr std::int64_t longestHeldStep = 250'000'000;  // ns

// A window without a positive width and height counts as 16:9, so the layout gets a usable ratio
// and nothing divides by zero.
double aspectOf(int width, int height) { return width > 0 && height > 0 ? double(width) / double(height) : 16.0 / 9.0; }

}  // namespace

// The epoch of a steady clock is unspecified, so these values mean something only as differences
// from one another.
std::int64_t steadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A text that was not taken yet is overwritten: the band gets the latest hint, not a queue of
// them. The lock keeps the text and its flag consistent for the frame thread.
void BandHint::set(std::string text) {
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
    fresh_ = true;
    opengl::RequestFrames();  // an idle grid shows it
}

// Swapping hands the text over without a copy and leaves the caller's old string in `text_`, where
// the next `set` replaces it. When nothing is new, `text` stays as it was, so the caller can keep
// showing its last hint.
bool BandHint::take(std::string& text) {
    std::lock_guard lock(mutex_);
    if (!fresh_) return false;
    fresh_ = false;
    text.swap(text_);
    return true;
}

// A null list becomes an empty one, so the other methods can dereference `games` without a check.
// `counter` is declared before `clock` in the class and is therefore initialised first, while the
// parameter it calls has not been moved from yet.
launcher::launcher(GridListPtr games, GridListMailbox* mailbox, IconSource& icons, bool debug, std::FILE* out,
                   Clock clock)
    : games(games ? std::move(games) : std::make_shared<const GridList>()),
      mailbox(mailbox),
      iconSource(&icons),
      increaseIconSizeAction(newContinuousAction(continuousUnitInterval)),
      decreaseIconSizeAction(newContinuousAction(continuousUnitInterval)),
      increaseIconSpacingAction(newContinuousAction(continuousUnitInterval)),
      decreaseIconSpacingAction(newContinuousAction(continuousUnitInterval)),
      counter(newFrameCounter(clock())),
      debug(debug),
      out(out),
      clock(std::move(clock)) {
    // `this->` matters here: the parameter of the same name may have been moved from. The pointers
    // stay valid as long as the member holds the list.
    shown.reserve(this->games->entries.size());
    for (const GridEntry& entry : this->games->entries) shown.push_back(&entry);
}

// Runs before the first frame. It sets the start time from which both the icon wait and the
// background's time are counted, and makes the caption band, which the waiting frames already draw
// with.
void launcher::Started(opengl::Context& context) {
    // Rows of pixels are read without padding; with OpenGL's default alignment of 4, a row whose
    // byte length is no multiple of 4 would be read from the wrong place.
    context.PixelStorei(glUnpackAlignment, 1);
    context.BlendFunc(glSrcAlpha, glOneMinusSrcAlpha);
    context.Enable(glBlend);
    startTime = clock();
    if (auto made = background::NewBackground(context); made) {
        background = std::move(*made);
    } else {
        // The grid still shows, over a cleared frame.
        fmt::print(out, "{}\n", made.error());
        std::fflush(out);
    }
    captionBand.emplace(context);
}

// Skips the rest time that `keepSelectionAtRest` demands. The comparison with `keptKey` avoids
// telling the keeper the same game twice in a row, and a window closed before the grid was made
// has no selected entry.
void launcher::Stopped(opengl::Context&) {
    // A selection made just before the window closed counts too.
    if (const GridEntry* selected = selectedEntry(); selected != nullptr && keepSelection && selected->key != keptKey) {
        keptKey = selected->key;
        keepSelection(keptKey);
    }
}

// The order of steps counts: the start game is selected and scrolled to before `wishNear`, so the
// first icons asked for are those around it and not those at the top. The loader needs the pool,
// and its room must be fitted before icons are wished for. On failure `fatal` carries the reason
// out of the frame loop.
bool launcher::makeGrid(opengl::Context& context, double aspectRatio) {
    pool.emplace(context);
    list.emplace(int(shown.size()), context, aspectRatio);
    // The game selected when the program last ran, in view at once.
    if (auto kept = games->byKey.find(startKey); !startKey.empty() && kept != games->byKey.end()) {
        list->select(kept->second);
        list->settleScroll(aspectRatio);
    }
    // Where it starts counts as kept: only where the user goes is written.
    keptCandidate = selectedEntry();
    candidateSince = clock();
    // With the key already noted as kept, neither the rest timer nor `Stopped` reports this game
    // unless another one was kept in between.
    keptKey = keptCandidate != nullptr ? std::string(keptCandidate->key) : std::string();
    icons.emplace(*iconSource, *pool);
    if (!icons->fitPool(*list, aspectRatio)) {
        fatal = base::Error(fmt::format("insufficient layers: {}, one screen of icons needs {}", pool->driverLayers(),
                                        list::itemsOnScreen(list->layout, aspectRatio) + 1),
                            insufficientLayersStatus);
        return false;
    }
    icons->wishNear(*list, shown, aspectRatio);
    return true;
}

// A null or unchanged list is ignored, so a frame can pass on whatever the mailbox gives. The
// typed filter is run afresh over the whole new list, because the indices in `found` refer to the
// old one. A different revision makes icons that failed earlier be asked for again.
void launcher::show(GridListPtr next) {
    if (!next || next == games) return;
    GridListPtr before = std::exchange(games, std::move(next));
    std::vector<const GridEntry*> entries;
    if (typed.empty()) {
        entries.reserve(games->entries.size());
        for (const GridEntry& entry : games->entries) entries.push_back(&entry);
    } else {
        entries = find(nullptr);
    }
    // `shown` still points into the old list until this call replaces it, so `before` has to stay
    // alive through it and is retired afterwards.
    showEntries(std::move(entries), *before, -1, games->revision != before->revision);
    if (mailbox != nullptr) mailbox->retire(std::move(before));
}

// Builds `previous`, the old item of each new item or -1, and lets the grid and the icon loader
// carry over what stays. For example, going from A, B, C to C, A within one list gives `previous`
// = 2, 0. With B selected and `selected` = -1, the search from B's position finds B gone and C
// next, so C, the new item 0, is selected.
void launcher::showEntries(std::vector<const GridEntry*> next, const GridList& before, int selected, bool fresh) {
    const bool sameList = &before == games.get();
    const int count = int(next.size());
    // The item each entry of `before` had.
    std::vector<int> itemOf(before.entries.size(), -1);
    // Subtracting the array's start turns a pointer into an entry index, which is valid only
    // because everything in `shown` still points into `before`.
    for (std::size_t k = 0; k < shown.size(); ++k) itemOf[std::size_t(shown[k] - before.entries.data())] = int(k);
    std::vector<int> previous(static_cast<std::size_t>(count), -1);
    std::vector<std::uint8_t> changed(static_cast<std::size_t>(count), 0);
    for (int k = 0; k < count; ++k) {
        const GridEntry& entry = *next[std::size_t(k)];
        int old = -1;
        // Within one list the entry's address already gives its index; across lists the addresses
        // differ, and the key identifies the game.
        if (sameList) {
            old = int(&entry - before.entries.data());
        } else if (auto found = before.byKey.find(entry.key); found != before.byKey.end()) {
            old = found->second;
        }
        // A game that the old list did not have keeps -1 and an unset change flag: it has no
        // earlier tile to compare with.
        if (old < 0) continue;
        previous[std::size_t(k)] = itemOf[std::size_t(old)];
        changed[std::size_t(k)] = before.entries[std::size_t(old)].content != entry.content;
    }
    if (selected < 0 && list && !list->layout.items.empty()) {
        // The selection stays on its game; when that one is gone, on the next one after it that stays, else the
        // one before.
        std::vector<int> newItemOf(shown.size(), -1);
        for (int k = 0; k < count; ++k) {
            if (previous[std::size_t(k)] >= 0) newItemOf[std::size_t(previous[std::size_t(k)])] = k;
        }
        // The neighbours are looked up by position in the display order, not by item number, since
        // the two differ in a shuffled grid.
        const auto& order = list->layout.itemOrder;
        const int at = list->layout.selectedItemOrderNumber;
        for (int position = at; position < int(order.size()) && selected < 0; ++position) {
            selected = newItemOf[std::size_t(order[std::size_t(position)])];
        }
        for (int position = at - 1; position >= 0 && selected < 0; --position) {
            selected = newItemOf[std::size_t(order[std::size_t(position)])];
        }
    }
    // The old count has to be read before `shown` is replaced; the loader needs it to interpret
    // the old item numbers.
    const int oldCount = int(shown.size());
    shown = std::move(next);
    if (list) {
        // The grid is renumbered before the loader, which expects the new items to be in place.
        // When nothing of the old grid stays, `selected` is still -1 and the first item is taken
        // instead.
        list->replaceItems(count, previous, std::max(selected, 0));
        icons->replaced(*list, previous, changed, oldCount, fresh);
    }
}

// Returns the matches grouped by rank, each group in the order in which entries were considered,
// and records all of them in `found` in that same order. The numeric value of a rank is its
// group's index, so `none` must be turned away before the arrays are used.
std::vector<const GridEntry*> launcher::find(const std::vector<int>* from) {
    std::vector<int> matches;
    std::vector<const GridEntry*> ranked[3];
    auto consider = [&](int entry) {
        const filter::rank r = filter::match(games->searchKeys[std::size_t(entry)], query);
        if (r == filter::rank::none) return;
        matches.push_back(entry);
        ranked[int(r)].push_back(&games->entries[std::size_t(entry)]);
    };
    if (from != nullptr) {
        for (int entry : *from) consider(entry);
    } else {
        for (int entry = 0; entry < int(games->entries.size()); ++entry) consider(entry);
    }
    // `from` may point at `found` itself, as it does when a filter narrows, so the new matches are
    // collected aside and stored after the loop has finished reading.
    found = std::move(matches);
    std::vector<const GridEntry*> result = std::move(ranked[0]);
    result.insert(result.end(), ranked[1].begin(), ranked[1].end());
    result.insert(result.end(), ranked[2].begin(), ranked[2].end());
    return result;
}

// Narrowing searches only the earlier matches when the query has grown at its end, as from "zel"
// to "zeld". This relies on a longer query finding nothing that its beginning missed. Any other
// change, such as taking a letter back, searches the whole list.
void launcher::setFilter(std::string text) {
    const std::string before = std::exchange(query, filter::foldQuery(text));
    // `typed` still holds the previous text here, so its assignment must stay below this line.
    const bool narrowing = !before.empty() && query.starts_with(before) && !typed.empty();
    typed = std::move(text);
    // Different texts can fold to the same query; the band then shows the new text while the grid
    // and its selection are left alone.
    if (query == before) return;
    if (list) list->layout.shuffled = false;  // the games found stand in their order, the best first
    if (query.empty()) {
        std::vector<const GridEntry*> all;
        all.reserve(games->entries.size());
        for (const GridEntry& entry : games->entries) all.push_back(&entry);
        found.clear();
        showEntries(std::move(all), *games, -1, false);  // the selected game stays selected
        return;
    }
    std::vector<const GridEntry*> next = find(narrowing ? &found : nullptr);
    // Item 0 is the best match, and passing it moves the selection there instead of letting it
    // follow the game selected before.
    const int best = next.empty() ? -1 : 0;
    showEntries(std::move(next), *games, best, false);
}

// Null before the grid is made and when the selected item lies outside `shown`, as in an empty
// grid; callers test for it.
const GridEntry* launcher::selectedEntry() const {
    if (!list) return nullptr;
    const int item = list->selectedItem();
    return item >= 0 && item < int(shown.size()) ? shown[std::size_t(item)] : nullptr;
}

std::string_view launcher::selectedName() const {
    const GridEntry* entry = selectedEntry();
    return entry != nullptr ? entry->name : std::string_view();
}

// A hint wins over the name while it is new or the selection rests, but not over typed text. The
// returned view points into `hint` or `band`, so it is to be used before the next call, which may
// rewrite either.
std::string_view launcher::bandText(std::int64_t now) {
    if (bandHint && bandHint->take(hint)) hintUntil = now + std::chrono::nanoseconds(hintShown).count();
    const int at = list && !list->layout.items.empty() ? list->layout.selectedItemOrderNumber : -1;
    if (at != restingAt || frameNumber == 0) {
        // A move shows the name at once.
        if (frameNumber > 0) hintUntil = 0;
        // The first drawn frame also starts the rest period, but leaves `hintUntil` alone so that
        // a hint taken just above still gets its time.
        restingAt = at;
        restingSince = now;
    }
    if (!hint.empty() && typed.empty()) {
        // With no games at all the hint stays up, as there is no name for it to hide.
        if (games->entries.empty() || now < hintUntil) return hint;
        // Each time the selection has rested a while, the hint again for a few seconds.
        const std::int64_t rest = std::chrono::nanoseconds(selectionRest).count();
        const std::int64_t rested = now - restingSince;
        // With a rest of 30 s and 8 s of showing, the hint is up from 30 to 38 s and again from 60
        // to 68 s: at 62 s the remainder is 2, at 40 s it is 10.
        if (rested >= rest && (rested - rest) % rest < std::chrono::nanoseconds(hintShown).count()) return hint;
    }
    const GridEntry* selected = selectedEntry();
    const bandSignature signature{selected, shown.size(), typed.size(), jumpLetter};
    // A frame in which nothing changed reuses the string without formatting. The initial
    // `bandMade` holds a count that no grid reaches, so the first call builds the text.
    if (signature == bandMade) return band;
    bandMade = signature;
    const std::string_view name = selected != nullptr ? selected->name : std::string_view();
    if (!typed.empty()) {
        // What is typed, how many games it finds, and the one selected: "zel · 3 games · The Legend of Zelda".
        if (shown.empty()) {
            band = fmt::format("{} \u00b7 no games", typed);
        } else {
            band = fmt::format("{} \u00b7 {} game{} \u00b7 {}", typed, shown.size(), shown.size() == 1 ? "" : "s", name);
        }
    } else if (jumpLetter != 0 && selected != nullptr) {
        std::string letter;
        base::appendUtf8(letter, jumpLetter);
        band = fmt::format("{} \u00b7 {}", letter, name);
    } else if (games->entries.empty()) {
        band = emptyCaption;
    } else {
        band = name;
    }
    return band;
}

// Moves between runs of neighbouring games with the same initial. With the initials A A B B C,
// going forward from position 1 lands on 2; going back from 3 lands on 2, the start of its run,
// and back again from 2 lands on 0.
void launcher::jumpByLetter(int direction) {
    if (!list || shown.empty()) return;
    const auto& order = list->layout.itemOrder;
    auto letterAt = [&](int position) {
        const GridEntry* entry = shown[std::size_t(order[std::size_t(position)])];
        // `searchKeys` runs parallel to `entries`, so the entry's offset in the list finds its
        // key, also when a filter or a shuffle has moved it in the grid.
        return filter::initial(games->searchKeys[std::size_t(entry - games->entries.data())]);
    };
    const int n = int(order.size());
    int at = list->selection.itemOrderNumber;
    const char32_t current = letterAt(at);
    if (direction > 0) {
        while (at < n && letterAt(at) == current) ++at;
        if (at == n) return;  // the last letter
    } else {
        // The start of this letter's run, or of the previous letter's when there already.
        int start = at;
        while (start > 0 && letterAt(start - 1) == current) --start;
        if (start == at) {
            if (at == 0) return;
            const char32_t previous = letterAt(at - 1);
            start = at - 1;
            while (start > 0 && letterAt(start - 1) == previous) --start;
        }
        at = start;
    }
    list->select(at);
    // The band shows this letter next to the name until typing or another kind of move clears it.
    jumpLetter = letterAt(at);
}

// Called every frame once the grid is up. A change of entry restarts the timer, so games merely
// passed while scrolling are not reported. A new list brings new addresses and restarts it as
// well, but the comparison by key then keeps the same game from being reported again.
void launcher::keepSelectionAtRest(std::int64_t now) {
    const GridEntry* selected = selectedEntry();
    if (selected != keptCandidate) {
        keptCandidate = selected;
        candidateSince = now;
        return;
    }
    if (selected == nullptr || !keepSelection || now - candidateSince < selectionKept || selected->key == keptKey) return;
    keptKey = selected->key;
    keepSelection(keptKey);
}

// Needs an existing grid. Typing is applied first, so moves made in the same frame act on the
// filtered grid. The text is edited in a copy, so several keystrokes in one frame cost one search.
void launcher::handleInputs(const opengl::ActiveInputs& inputs, std::int64_t now, std::int64_t elapsed,
                            double aspectRatio) {
    // Typing: letters and digits filter the grid, Backspace takes one back, Escape clears what is typed.
    std::string text = typed;
    for (std::size_t k = 0; k < inputs.typedCount; ++k) {
        if (filter::searchable(inputs.typed[k])) base::appendUtf8(text, inputs.typed[k]);
    }
    // Removes whole characters: bytes of the form 10xxxxxx continue a UTF-8 sequence, so for "é",
    // stored as C3 A9, the loop steps back from A9 to C3 and both go.
    for (int k = 0; k < inputs.pressed.Erase && !text.empty(); ++k) {
        std::size_t end = text.size() - 1;
        while (end > 0 && (std::uint8_t(text[end]) & 0xC0) == 0x80) --end;
        text.resize(end);
    }
    if (inputs.pressed.Clear > 0) text.clear();
    if (text != typed) {
        jumpLetter = 0;
        setFilter(std::move(text));
    }

    // Moves: one step per press, more while held; a press wraps at the grid's edges, a held input stops there.
    const int before = list->selection.itemOrderNumber;
    // `towards` is the sign in which the position should change. A held Right on the last of ten
    // items goes from 9 to 0; -9 times 1 is negative, so 9 is selected again and the remaining
    // repeats are dropped. Presses run first, without this check.
    auto step = [&](repeatAction& action, int presses, bool held, void (list::List::*move)(), int towards) {
        for (int k = 0; k < presses; ++k) (*list.*move)();
        for (int k = action.repeats(now, presses, held); k > 0; --k) {
            const int from = list->selection.itemOrderNumber;
            (*list.*move)();
            const int to = list->selection.itemOrderNumber;
            if ((to - from) * towards < 0) {  // wrapped: back, and no further
                list->select(from);
                break;
            }
        }
    };
    step(selectAboveAction, inputs.pressed.Up, inputs.Up, &list::List::SelectAbove, -1);
    step(selectBelowAction, inputs.pressed.Down, inputs.Down, &list::List::SelectBelow, 1);
    step(selectLeftAction, inputs.pressed.Left, inputs.Left, &list::List::SelectLeft, -1);
    step(selectRightAction, inputs.pressed.Right, inputs.Right, &list::List::SelectRight, 1);
    const int page = list->rowsPerPage(aspectRatio);
    const int pagesUp = inputs.pressed.PageUp + pageUpAction.repeats(now, inputs.pressed.PageUp, inputs.PageUp);
    const int pagesDown = inputs.pressed.PageDown + pageDownAction.repeats(now, inputs.pressed.PageDown, inputs.PageDown);
    // Opposite pages cancel out: two down and one up in a frame move one page down.
    if (pagesUp + pagesDown > 0) list->moveRows(page * (pagesDown - pagesUp));
    if (inputs.pressed.First > 0) list->select(0);
    if (inputs.pressed.Last > 0) list->select(int(list->layout.items.size()) - 1);
    // Has to come before the letter jumps below, which set `jumpLetter` themselves; afterwards it
    // would wipe their letter at once.
    if (list->selection.itemOrderNumber != before) jumpLetter = 0;
    for (int k = 0; k < inputs.pressed.PreviousLetter; ++k) jumpByLetter(-1);
    for (int k = 0; k < inputs.pressed.NextLetter; ++k) jumpByLetter(1);
    if (shuffleAction.isActive(inputs.AlternatePrevious)) list->Shuffle();

    // After a ten-second pause with the key down, the grid changes as if it had been held for 0.25
    // s, a twentieth of a unit.
    const std::int64_t held = std::min(elapsed, longestHeldStep);
    if (double q = increaseIconSizeAction.activationQuantity(held, inputs.AlternateUp); q != 0) {
        list->layout.IncreaseSize(q);
    }
    if (double q = decreaseIconSizeAction.activationQuantity(held, inputs.AlternateDown); q != 0) {
        list->layout.DecreaseSize(q);
    }
    if (double q = increaseIconSpacingAction.activationQuantity(held, inputs.AlternateRight); q != 0) {
        list->layout.IncreaseSpacing(q);
    }
    if (double q = decreaseIconSpacingAction.activationQuantity(held, inputs.AlternateLeft); q != 0) {
        list->layout.DecreaseSpacing(q);
    }
}


// Takes everything that is ready, checks the screen, then sleeps until another answer or the end
// of the slice. A screen without items is complete at once. The slice's deadline is in real time
// because the source blocks on it, while the whole wait is measured with the driver's own clock.
bool launcher::waitForFirstScreen(double aspectRatio) {
    const auto deadline = std::chrono::steady_clock::now() + iconWaitSlice;
    for (;;) {
        icons->takeAnswers(*list, -1);
        const list::positionSpan screen = list->inView(aspectRatio);
        if (icons->finished(*list, screen) >= screen.last - screen.first) return true;
        if (!iconSource->waitForAnswer(deadline)) break;
    }
    return clock() - startTime >= std::chrono::nanoseconds(firstFrameIconWait).count();
}

void launcher::drawWaitingFrame(opengl::Context& context, int width, int height, int received, int wanted) {
    const auto written = fmt::format_to_n(progress, sizeof progress, "Preparing icons: {} of {}", received, wanted);
    // Negative sizes are raised to 0, since converting them to unsigned would give huge ones.
    context.Viewport(0, 0, std::uint32_t(std::max(width, 0)), std::uint32_t(std::max(height, 0)));
    context.ClearColor(0, 0, 0, 1);
    context.Clear(glColorBufferBit);
    // `format_to_n` reports the length the full text would have had, so it is capped at the
    // buffer's size; the text has no terminating zero, and the view carries its length.
    captionBand->set(std::string_view(progress, std::min(written.size, sizeof progress)), width, height);
    captionBand->draw(width, height);
}

// Looks at the file on every 60th drawn frame, the first included, so edits show up about once a
// second at 60 frames a second. An unreadable file leaves the background as it is.
void launcher::LoadShaderFile(double) {
    if (frameNumber % 60 != 0 || !background) return;
    auto source = base::readFile(debugShaderPath);
    if (!source) return;
    (void)background->SetShader(*source, 0);  // its iTime then counts from the launcher's start
}

// Returning false ends the loop. The list and the pool are brought up to date before answers are
// taken into layers, and inputs are handled before drawing, so a frame shows their effect.
bool launcher::FrameRequested(opengl::Context& context, int width, int height, opengl::ActiveInputs* inputs) {
    const double aspectRatio = aspectOf(width, height);
    if (!list && !makeGrid(context, aspectRatio)) return false;  // ends the frame loop: Run reports it
    if (mailbox != nullptr) show(mailbox->take());
    (void)icons->fitPool(*list, aspectRatio);

    if (!gridUp) {
        gridUp = waitForFirstScreen(aspectRatio);
        if (!gridUp) {
            const list::positionSpan screen = list->inView(aspectRatio);
            drawWaitingFrame(context, width, height, icons->finished(*list, screen), screen.last - screen.first);
            // Leaves before the inputs are handled and before the frame is counted, so the grid's
            // first frame is still number 0 when it comes.
            return true;
        }
    } else {
        icons->takeAnswers(*list, iconsPerFrame);
    }

    const std::int64_t now = clock();
    // The background holds still while the loop is idle, also when a change draws frames then.
    const std::int64_t animated = now - opengl::IdleNanoseconds();
    // If 10 s have passed since the start and the loop was idle for 4 of them, the background is
    // at 6 s and goes on from where it stopped. `elapsed` does include idle time, which is why
    // `handleInputs` caps it.
    const double timeSinceStart = double(animated - startTime) / 1e9;
    // The first frame has no previous one: its elapsed time is 0.
    const std::int64_t elapsed = frameNumber == 0 ? 0 : now - previousFrameTime;
    const double timeSincePreviousFrame = double(frameNumber == 0 ? 0 : animated - previousAnimatedTime) / 1e9;
    previousFrameTime = now;
    previousAnimatedTime = animated;

    if (nextBackgroundAction.isActive(inputs->Back) && background) {
        (void)background->NextShader(timeSinceStart);
    }
    handleInputs(*inputs, now, elapsed, aspectRatio);
    keepSelectionAtRest(now);

    context.Viewport(0, 0, std::uint32_t(std::max(width, 0)), std::uint32_t(std::max(height, 0)));
    if (background) {
        background->Render(width, height, timeSinceStart, timeSincePreviousFrame);
    } else {
        context.ClearColor(0, 0, 0, 1);
        context.Clear(glColorBufferBit);
    }

    if (!debug) {
        list->Render(aspectRatio);
        // This frame's answers were already taken, so icons wished for here reach the pool in a
        // later frame at the earliest.
        icons->wishNear(*list, shown, aspectRatio);
        captionBand->set(bandText(now), width, height);
        captionBand->draw(width, height);
    } else {
        LoadShaderFile(timeSinceStart);
        if (auto [rate, newSecond] = counter.logFrame(clock()); newSecond) {
            fmt::print(out, "{} fps\n", rate);
            std::fflush(out);
        }
    }
    // Comes before the counter is raised, which makes the callback run once, after the first frame
    // with the grid.
    if (frameNumber == 0 && gridShown) gridShown();
    ++frameNumber;
    return true;
}

// The optional settings are filled in before the loop starts, since the first frame reads the
// start key. The handlers hold `driver` by reference, so it has to outlive the loop.
base::Status Run(GridListPtr games, GridListMailbox* mailbox, IconSource& icons, bool debug, std::FILE* out,
                 std::string emptyCaption, std::shared_ptr<BandHint> bandHint, std::function<void()> gridShown,
                 std::string startKey, SelectionKeeper keepSelection) {
    launcher driver(std::move(games), mailbox, icons, debug, out);
    driver.emptyCaption = std::move(emptyCaption);
    driver.bandHint = std::move(bandHint);
    driver.gridShown = std::move(gridShown);
    driver.startKey = std::move(startKey);
    driver.keepSelection = std::move(keepSelection);
    auto ran = opengl::Run([&](opengl::Context& context) { driver.Started(context); },
                           [&](opengl::Context& context, int width, int height, opengl::ActiveInputs* inputs) {
                               return driver.FrameRequested(context, width, height, inputs);
                           },
                           [&](opengl::Context& context) { driver.Stopped(context); });
    if (!ran) return base::fail("run couldn't start OpenGL ({})", ran.error());
    // A frame that returned false ends the loop without an error of its own; the reason was left
    // in `fatal` by `makeGrid`.
    if (driver.fatal) return std::unexpected(std::move(*driver.fatal));
    return base::ok();
}

}  // namespace launcher
