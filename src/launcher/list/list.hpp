#pragma once
// The grid as the driver sees it: selection, layout, renderer and scroll, animated and drawn once per frame.

#include "launcher/list/layout.hpp"
#include "launcher/list/render.hpp"
#include "launcher/list/scroll.hpp"
#include "launcher/list/selection.hpp"
#include "opengl/context.hpp"

namespace launcher::list {

class List {
public:
    // The list's selection and the layout's selectedItemOrderNumber always hold the same position.
    list::selection selection;
    list::layout layout;
    list::render render;
    list::scroll scroll;

    List(int itemCount, opengl::Context& context);

    // One frame: animation step, scrolling, drawing.
    void Render(double aspectRatio);

    void SelectAbove() { moveSelection(&selection::moveUp); }
    void SelectBelow() { moveSelection(&selection::moveDown); }
    void SelectLeft() { moveSelection(&selection::moveLeft); }
    void SelectRight() { moveSelection(&selection::moveRight); }
    // A new random order; the item now first is selected.
    void Shuffle();

    void scrollSelectionIntoView(double aspectRatio);

private:
    using mover = list::selection (list::selection::*)(const dimensions&) const;
    void moveSelection(mover move);
    struct topBottom {
        double selectionTop;
        double selectionBottom;
    };
    topBottom getSelectionTopBottom() const;
};

// Creates the renderer (the GL context must be current), then the layout.
List NewList(int itemCount, opengl::Context& context);

}  // namespace launcher::list
