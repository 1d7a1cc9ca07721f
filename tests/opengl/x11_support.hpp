#pragma once
// The X server side of the window tests: finding the launcher's window, closing it as a window manager does,
// reading the screen, and typing keys through the server with xdotool.

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct RGB {
    int r = 0, g = 0, b = 0;
};

class X11 {
public:
    X11();  // connects to $DISPLAY; fails the test if it cannot
    ~X11();
    X11(const X11&) = delete;
    X11& operator=(const X11&) = delete;

    // The newest viewable top-level window with this title, or 0; waits up to `seconds`.
    unsigned long findWindow(const std::string& title, double seconds);
    struct Geometry {
        int x = 0, y = 0, width = 0, height = 0;
    };
    Geometry geometry(unsigned long window);
    // Sends WM_DELETE_WINDOW, the close command of a window manager.
    void closeWindow(unsigned long window);
    // The screen's pixels in a rectangle, row by row.
    std::vector<RGB> grab(int x, int y, int width, int height);
    // Maps a plain top-level window of this connection (a window manager gives it the focus).
    unsigned long openWindow(int x, int y, int width, int height);

private:
    void* display_;
};

// Runs `xdotool ARGUMENTS...` to completion; true on exit status 0.
bool xdotool(const std::vector<std::string>& arguments);

}  // namespace testsupport
