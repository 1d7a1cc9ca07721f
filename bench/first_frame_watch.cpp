// Watches the screen through the X server until the launcher's grid shows (the screen's middle row lit: the
// frames that wait for icons are black above the caption band) and prints CLOCK_MONOTONIC's seconds at that
// moment. With "dark", it first waits until the row is dark. Used by bench/first_start.py.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

bool rowLit(Display* display, int width, int row) {
    XImage* image = XGetImage(display, DefaultRootWindow(display), 0, row, unsigned(width), 1, AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    bool lit = false;
    for (int x = 0; x < width && !lit; ++x) lit = (XGetPixel(image, x, 0) & 0xF0F0F0) != 0;
    XDestroyImage(image);
    return lit;
}

double monotonicSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "first_frame_watch: no display\n");
        return 1;
    }
    const int width = DisplayWidth(display, DefaultScreen(display));
    const int row = DisplayHeight(display, DefaultScreen(display)) / 2;
    if (argc > 1 && std::strcmp(argv[1], "dark") == 0) {
        while (rowLit(display, width, row)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::printf("dark\n");
        std::fflush(stdout);
    }
    while (!rowLit(display, width, row)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::printf("%.6f\n", monotonicSeconds());
    XCloseDisplay(display);
    return 0;
}
