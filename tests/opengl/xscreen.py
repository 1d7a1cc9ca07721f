"""What the launcher tests that drive the program through the X server share: pictures, the screen's pixels,
xdotool, and the program's home, under Wine the one profile directory of the prefix."""

import contextlib
import ctypes
import ctypes.util
import http.client
import os
import shutil
import struct
import subprocess
import tempfile
import time
import zlib

WINDOW_TITLE = "Marrowlume"


def png_file(width, height, compressed_rows):
    """An 8-bit RGB PNG from its compressed rows (each a filter byte 0 and the pixels)."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", compressed_rows) + chunk(b"IEND", b""))


def png(width, height, rgb):
    """A solid RGB picture as PNG."""
    return png_file(width, height, zlib.compress((b"\0" + bytes(rgb) * width) * height, 9))


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data.encode() if isinstance(data, str) else data)


class _XImage(ctypes.Structure):
    """The head of Xlib's XImage."""
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong)]


def _xlib():
    x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XDisplayWidth.argtypes = x.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x.XGetImage.restype = ctypes.POINTER(_XImage)
    x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                            ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x.XDestroyImage.argtypes = [ctypes.POINTER(_XImage)]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return x


class Screen:
    """The X screen's pixels, or those of the rows from `top` to `bottom`, read straight from the server (a 4K
    screen in a moment, so that reading it often takes little from the program under test)."""

    def __init__(self, top=0, bottom=None):
        x = _xlib()
        display = x.XOpenDisplay(None)
        assert display, "no X display"
        try:
            self.width, self.height = x.XDisplayWidth(display, 0), x.XDisplayHeight(display, 0)
            self.top, bottom = top, self.height if bottom is None else min(bottom, self.height)
            image = x.XGetImage(display, x.XDefaultRootWindow(display), 0, top, self.width, bottom - top,
                                0xFFFFFFFF, 2)  # all planes, ZPixmap
            assert image, "XGetImage failed"
            head = image.contents
            try:
                assert head.bits_per_pixel == 32 and head.red_mask == 0xFF0000 and head.byte_order == 0, "format"
                self.stride = head.bytes_per_line
                self.data = ctypes.string_at(head.data, self.stride * (bottom - top))  # blue, green, red, unused
            finally:
                x.XDestroyImage(image)
        finally:
            x.XCloseDisplay(display)

    def save(self, path):
        """The pixels as PNG (fast compression: a 4K screen takes a moment, not seconds)."""
        rows = []
        for y in range(len(self.data) // self.stride):
            row = self.data[y * self.stride:y * self.stride + self.width * 4]
            rgb = bytearray(self.width * 3)
            rgb[0::3], rgb[1::3], rgb[2::3] = row[2::4], row[1::4], row[0::4]
            rows.append(b"\0" + bytes(rgb))
        write(path, png_file(self.width, len(rows), zlib.compress(b"".join(rows), 1)))

    def pixel(self, x, y):
        i = (y - self.top) * self.stride + x * 4
        return self.data[i + 2], self.data[i + 1], self.data[i]

    def average(self, x, y, width, height):
        sums = [0, 0, 0]
        for yy in range(y, y + height):
            for xx in range(x, x + width):
                for c, v in enumerate(self.pixel(xx, yy)):
                    sums[c] += v
        return tuple(s // (width * height) for s in sums)


def blended_over(drawn, icon):
    """Whether `drawn` is `icon` at 80 % over some background."""
    return all(0.8 * c - 3 <= d <= 0.8 * c + 51 + 3 for d, c in zip(drawn, icon))


def xdotool(*arguments):
    return subprocess.run(["xdotool", *arguments], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          text=True)


def find_window(seconds, program):
    """The launcher's window (an X window id), or None."""
    found = []

    def search():
        result = xdotool("search", "--name", "^%s$" % WINDOW_TITLE)
        found[:] = result.stdout.split()
        return result.returncode == 0 and found

    return found[-1] if wait_for(search, seconds, program) else None


def panel_status():
    connection = http.client.HTTPConnection("127.0.0.1", 1122, timeout=10)
    try:
        connection.request("GET", "/", headers={"Host": "localhost:1122"})
        return connection.getresponse().status
    finally:
        connection.close()


def wait_for(condition, seconds, program=None, interval=0.25):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and (program is None or program.poll() is None):
        if condition():
            return True
        time.sleep(interval)
    return condition()


def output_text(output):
    """What a program wrote so far into the temporary file that takes its output, with Unix line ends."""
    output.flush()
    output.seek(0)
    return output.read().decode(errors="replace").replace("\r", "")


def wine_environment():
    env = dict(os.environ)
    env.setdefault("WINEPREFIX", "/tmp/marrowlume-wine-%d" % os.getuid())
    env.setdefault("WINEDEBUG", "-all")
    env.setdefault("WINEDLLOVERRIDES", "mscoree,mshtml=;winemenubuilder.exe=d")
    if not os.path.exists(os.path.join(env["WINEPREFIX"], "system.reg")):
        subprocess.run(["wine", "wineboot", "-i"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       check=True)
    return env


def wine_output(arguments, env, check=True):
    """What a Wine command prints, without its line ends. The output goes through a file: helper processes
    that Wine starts may inherit it and live on."""
    with tempfile.TemporaryFile() as out:
        subprocess.run(["wine", *arguments], env=env, stdout=out, stderr=subprocess.DEVNULL, check=check)
        out.seek(0)
        return out.read().decode(errors="replace").replace("\r", "").strip()


def wine_path(variable, env):
    """Where a Windows environment variable's directory (USERPROFILE, LOCALAPPDATA, ...) lies on this side."""
    return wine_output(["winepath", "-u", wine_output(["cmd", "/c", "echo %" + variable + "%"], env)], env)


@contextlib.contextmanager
def profile_state(env, test):
    """The .marrowlume of the Wine profile for the test's use, removed afterwards. A .marrowlume that the test did
    not make (no marker beside it, left by a killed run) is never touched: the test fails instead."""
    state = os.path.join(wine_path("USERPROFILE", env), ".marrowlume")
    marker = state + "." + test
    if os.path.exists(state):
        if not os.path.exists(marker):
            raise RuntimeError("%s exists and is not this test's; the test leaves it alone" % state)
        shutil.rmtree(state)
    write(marker, "")
    try:
        yield state
    finally:
        shutil.rmtree(state, ignore_errors=True)
        os.remove(marker)


def home_with_games(state, games, names_and_colours, games_path):
    """A home whose settings scan `games` (as the program names it: `games_path`) and whose definitions name
    one game per (name, colour), each with a ready icon of that colour, as after an earlier run."""
    definitions = ""
    for k, (name, colour) in enumerate(names_and_colours):
        executable = "game%d.exe" % k
        write(os.path.join(games, "game-%d" % k, executable), "x")
        region = "%032x_0_0_32_32" % (k + 1)
        write(os.path.join(state, "icons", region), png(256, 256, colour))
        definitions += "%s\n%s\n%s\n%s\nhttp://127.0.0.1:9/%d.png\n" % (name, executable, executable, region, k)
    write(os.path.join(state, "settings.txt"), games_path + "/*\n")
    write(os.path.join(state, "games.txt"), definitions)
