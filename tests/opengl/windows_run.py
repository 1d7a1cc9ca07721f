#!/usr/bin/env python3
"""The normal run of marrowlume.exe under Wine, driven through the X server like a user would.

Usage: with_xvfb.sh windows_run.py path/to/marrowlume.exe

The program's home is the profile directory of the Wine prefix's user (a fresh prefix per test run, or the
prefix that scripts/wine-run.sh uses). The test makes .marrowlume there with the settings, the definitions and
two ready icons, scans a temporary games directory through Wine's Z: drive, and removes .marrowlume again; it
never touches a .marrowlume that it did not make. Checks: the grid shows the icons over the background, the
panel answers on 127.0.0.1:1122, Tab switches the background, Escape does nothing, Alt+F4 ends the run with
exit status 0.
"""

import http.client
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

WINDOW_TITLE = "opengl sucks"
RED, GREEN = (255, 0, 0), (0, 255, 0)


def png(width, height, rgb):
    """A solid RGB picture as PNG."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    row = b"\0" + bytes(rgb) * width
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(row * height, 9)) + chunk(b"IEND", b""))


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data.encode() if isinstance(data, str) else data)


class Screen:
    """The X screen's pixels, read back with ImageMagick's import."""

    def __init__(self):
        data = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], check=True,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
        fields, offset = [], 0
        while len(fields) < 4:  # P6 width height maxval, then one whitespace byte
            while data[offset:offset + 1].isspace():
                offset += 1
            end = offset
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[offset:end])
            offset = end
        assert fields[0] == b"P6" and fields[3] == b"255", fields
        self.width, self.height = int(fields[1]), int(fields[2])
        self.pixels = data[offset + 1:]

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.pixels[i:i + 3])

    def average(self, x, y, width, height):
        sums = [0, 0, 0]
        for yy in range(y, y + height):
            for xx in range(x, x + width):
                for c, v in enumerate(self.pixel(xx, yy)):
                    sums[c] += v
        return tuple(s // (width * height) for s in sums)

    def dark_share(self):
        """The share of pixels in the band below the grid whose brightest channel is below 64 (sampled)."""
        dark = total = 0
        for y in range(640, 1040, 4):
            for x in range(0, 1920, 4):
                total += 1
                dark += max(self.pixel(x, y)) < 64
        return dark / total


def blended_over(drawn, icon):
    """Whether `drawn` is `icon` at 80 % over some background."""
    return all(0.8 * c - 3 <= d <= 0.8 * c + 51 + 3 for d, c in zip(drawn, icon))


def xdotool(*arguments):
    return subprocess.run(["xdotool", *arguments], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          text=True)


def panel_status():
    connection = http.client.HTTPConnection("127.0.0.1", 1122, timeout=10)
    try:
        connection.request("GET", "/", headers={"Host": "localhost:1122"})
        return connection.getresponse().status
    finally:
        connection.close()


def wait_for(condition, seconds, program):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and program.poll() is None:
        if condition():
            return True
        time.sleep(0.25)
    return condition()


def wine_output(arguments, env):
    """What a Wine command prints, without its line ends. The output goes through a file: helper processes
    that Wine starts may inherit it and live on."""
    with tempfile.TemporaryFile() as out:
        subprocess.run(["wine", *arguments], env=env, stdout=out, stderr=subprocess.DEVNULL, check=True)
        out.seek(0)
        return out.read().decode().strip()


def main():
    program_path = os.path.abspath(sys.argv[1])
    env = dict(os.environ)
    env.setdefault("WINEPREFIX", "/tmp/marrowlume-wine-%d" % os.getuid())
    env.setdefault("WINEDEBUG", "-all")
    env.setdefault("WINEDLLOVERRIDES", "mscoree,mshtml=;winemenubuilder.exe=d")
    prefix = env["WINEPREFIX"]
    if not os.path.exists(os.path.join(prefix, "system.reg")):
        subprocess.run(["wine", "wineboot", "-i"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       check=True)

    # The profile directory as Wine gives it to programs, and where it lies on this side.
    profile = wine_output(["winepath", "-u", wine_output(["cmd", "/c", "echo %USERPROFILE%"], env)], env)
    state = os.path.join(profile, ".marrowlume")
    marker = state + ".windows_run"  # says that .marrowlume is this test's, left by a run that was killed
    if os.path.exists(state):
        if not os.path.exists(marker):
            print("FAIL: %s exists and is not this test's; the test leaves it alone" % state)
            return 1
        shutil.rmtree(state)
    write(marker, "")
    games = tempfile.mkdtemp(prefix="marrowlume-games-")
    program = None
    output = tempfile.TemporaryFile()
    try:
        for name in ("a-game/a.exe", "b-game/b.exe"):
            write(os.path.join(games, name), "x")
        write(os.path.join(state, "settings.txt"), "Z:%s/*\n" % games)
        id_a, id_b = "a" * 32, "b" * 32
        write(os.path.join(state, "icons", id_a + "_0_0_32_32"), png(256, 256, RED))
        write(os.path.join(state, "icons", id_b + "_0_0_32_32"), png(256, 256, GREEN))
        write(os.path.join(state, "games.txt"),
              "Alpha\na.exe\na.exe\n%s_0_0_32_32\nhttp://127.0.0.1:9/a.png\n" % id_a +
              "Beta\nb.exe\nb.exe\n%s_0_0_32_32\nhttp://127.0.0.1:9/b.png\n" % id_b)

        started = time.monotonic()
        program = subprocess.Popen(["wine", program_path], env=env, stdout=output, stderr=subprocess.DEVNULL)

        def printed():
            output.flush()
            output.seek(0)
            return output.read().decode(errors="replace").replace("\r", "")

        def fail(message):
            print("FAIL: " + message)
            print("program output:\n" + printed())
            return 1

        if not wait_for(lambda: xdotool("search", "--name", "^%s$" % WINDOW_TITLE).returncode == 0, 120, program):
            return fail("no window titled %r" % WINDOW_TITLE)
        print("window after %.1f s" % (time.monotonic() - started))
        # Keys go to the window under the pointer: there is no window manager to give it the focus.
        xdotool("mousemove", "960", "540")

        # The two icons in the first row, each at 80 % over the background.
        # Centres: x = 168 + k x 316.8 pixels; y = 168 pixels (the first row's top margin equals the side margin).
        cells = []

        def icons_shown():
            screen = Screen()
            cells[:] = [screen.average(int(168 + k * 316.8) - 4, 168 - 4, 9, 9) for k in range(2)]
            return all(any(blended_over(cell, icon) for cell in cells) for icon in (RED, GREEN))

        if not wait_for(icons_shown, 120, program):
            return fail("icons not shown: cells %s" % cells)
        screen = Screen()
        if len({screen.pixel(x, y) for x in range(0, 1920, 97) for y in range(0, 1080, 89)}) < 3:
            return fail("the screen is nearly uniform")
        # The selected game's name ("Alpha") in white in the caption band along the bottom edge (65 rows).
        glyphs = [(x, y) for y in range(1015, 1080) for x in range(660, 1260) if min(screen.pixel(x, y)) > 200]
        if len(glyphs) < 50:
            return fail("no caption in the band: %d bright pixels" % len(glyphs))
        if not all(abs(x - 960) < 200 for x, _ in glyphs):
            return fail("the caption is not centred")
        print("grid after %.1f s" % (time.monotonic() - started))

        status = panel_status()
        if status != 200:
            return fail("the panel answered %d" % status)

        # The outline background leaves most of the screen dark; Tab switches to the colour bands.
        before = Screen().dark_share()
        if before <= 0.6:
            return fail("the first background is not mostly dark: %.2f" % before)
        xdotool("key", "Tab")
        after = [before]

        def switched():
            after[0] = Screen().dark_share()
            return after[0] < 0.3

        if not wait_for(switched, 60, program):
            return fail("Tab did not switch the background: dark share %.2f before, %.2f after" % (before, after[0]))

        # Escape does nothing; Alt+F4, the system's close command, ends the run.
        xdotool("key", "Escape")
        time.sleep(0.5)
        if program.poll() is not None:
            return fail("Escape ended the program")
        xdotool("key", "alt+F4")
        try:
            code = program.wait(60)
        except subprocess.TimeoutExpired:
            return fail("still running 60 s after Alt+F4")
        if code != 0:
            return fail("exit status %d" % code)
        if "couldn't" in printed():
            return fail("a failure was printed")
        print("passed in %.1f s" % (time.monotonic() - started))
        return 0
    finally:
        if program is not None and program.poll() is None:
            program.kill()
            program.wait()
        output.close()
        shutil.rmtree(state, ignore_errors=True)
        shutil.rmtree(games, ignore_errors=True)
        os.remove(marker)


if __name__ == "__main__":
    sys.exit(main())
