/*
 * Lets a test look at and act on an X server's windows over a connection of its own. The
 * constructor opens it, the methods cast the untyped display_ back to Xlib's Display, and the
 * destructor closes it, so Xlib stays out of the header. findWindow yields the window ID that
 * geometry and closeWindow take, while grab reads the root window and so sees whatever is on the
 * screen. Key presses and window commands go another way, through a separate xdotool process that
 * shares nothing with the connection.
 */
#include "x11_support.hpp"

#include <gtest/gtest.h>
// After gtest: Xlib defines macros (None, Bool) that clash with its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace testsupport {
namespace {

Display* asDisplay(void* display) { return static_cast<Display*>(display); }

int ignoreErrors(Display*, XErrorEvent*) { return 0; }  // windows may vanish between listing and asking

}  // namespace

X11::X11() : display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr) ADD_FAILURE() << "cannot open display " << (getenv("DISPLAY") ? getenv("DISPLAY") : "");
    // The handler is process-wide, not tied to this connection. Xlib's default one ends the
    // process on a protocol error; with this one the failing call reports through its return value
    // instead.
    XSetErrorHandler(ignoreErrors);
}

X11::~X11() {
    if (display_ != nullptr) XCloseDisplay(asDisplay(display_));
}

unsigned long X11::findWindow(const std::string& title, double seconds) {
    Display* d = asDisplay(display_);
    if (d == nullptr) return 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
        unsigned int count = 0;
        Window found = 0;
        if (XQueryTree(d, root, &root, &parent, &children, &count) != 0) {
            for (unsigned int i = 0; i < count; ++i) {  // bottom to top: the last match is the newest
                char* name = nullptr;
                XWindowAttributes attributes{};
                if (XFetchName(d, children[i], &name) != 0 && name != nullptr) {
                    if (title == name && XGetWindowAttributes(d, children[i], &attributes) != 0 &&
                        attributes.map_state == IsViewable) {
                        found = children[i];
                    }
                    XFree(name);
                }
            }
            if (children != nullptr) XFree(children);
        }
        // Tested after a whole pass, so the tree is searched at least once even with 0 seconds.
        if (found != 0 || std::chrono::steady_clock::now() > deadline) return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

X11::Geometry X11::geometry(unsigned long window) {
    Display* d = asDisplay(display_);
    XWindowAttributes attributes{};
    XGetWindowAttributes(d, window, &attributes);
    int x = 0, y = 0;
    Window child = 0;
    // The attributes' own x and y are relative to the parent, which may be a window manager's
    // frame, so the corner is translated to root coordinates.
    XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child);
    return {x, y, attributes.width, attributes.height};
}

void X11::closeWindow(unsigned long window) {
    Display* d = asDisplay(display_);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With no event mask the event goes to the client that created the window, which decides
    // itself whether to close.
    XSendEvent(d, window, False, NoEventMask, &event);
    XFlush(d);
}

std::vector<RGB> X11::grab(int x, int y, int width, int height) {
    Display* d = asDisplay(display_);
    std::vector<RGB> pixels;
    XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        ADD_FAILURE() << "XGetImage failed";
        return pixels;
    }
    pixels.reserve(std::size_t(width) * height);
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const unsigned long p = XGetPixel(image, column, row);
            // For a 0xRRGGBB pixel layout: 0x123456 gives 18, 52 and 86.
            pixels.push_back({int((p & image->red_mask) >> 16), int((p & image->green_mask) >> 8),
                              int(p & image->blue_mask)});
        }
    }
    XDestroyImage(image);
    return pixels;
}

unsigned long X11::openWindow(int x, int y, int width, int height) {
    Display* d = asDisplay(display_);
    const int screen = DefaultScreen(d);
    const Window window = XCreateSimpleWindow(d, DefaultRootWindow(d), x, y, unsigned(width), unsigned(height), 0,
                                              BlackPixel(d, screen), WhitePixel(d, screen));
    XStoreName(d, window, "Another program");
    XMapWindow(d, window);
    XFlush(d);
    return window;
}

bool xdotool(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    std::string program = "xdotool";
    argv.push_back(program.data());
    // argv needs writable, null-terminated strings, so it points into these copies; they are
    // complete before any pointer is taken and outlive the wait.
    std::vector<std::string> copies = arguments;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace testsupport
