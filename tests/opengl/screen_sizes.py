#!/usr/bin/env python3
"""The launcher on a screen of any size: the window covers it, the grid stands at its margins, the caption on
its bottom edge.

Usage: XVFB_SCREEN=WIDTHxHEIGHT with_xvfb.sh screen_sizes.py [--wine] PROGRAM SCREENSHOT.png

The program's home holds seven games with ready icons of their own colours: a temporary HOME for the Linux
build, the Wine profile's .marrowlume (made and removed by the test) for marrowlume.exe. Checks: one window
titled "Marrowlume" at the origin with the screen's size (under Wine also with the program's icon, big and
small); the first icon centred at the side margin from the left and from the top, the sixth at the same margin
from the right; the selected game's name in the caption band along the bottom edge, centred. The screen is saved
as SCREENSHOT.png.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xscreen import (Screen, blended_over, find_window, home_with_games, profile_state, wait_for,  # noqa: E402
                     wine_environment, xdotool)

RED, BLUE, GREY = (255, 0, 0), (0, 0, 255), (128, 128, 128)
GAMES = [("Game 1", RED)] + [("Game %d" % k, GREY) for k in range(2, 6)] + [("Game 6", BLUE), ("Game 7", GREY)]


def run_of(screen, colour, x, y, dx, dy):
    """From (x, y), inside an icon of `colour`, the farthest point in direction (dx, dy) still inside it."""
    while 0 <= x + dx < screen.width and 0 <= y + dy < screen.height and blended_over(
            screen.pixel(x + dx, y + dy), colour):
        x, y = x + dx, y + dy
    return x if dx else y


def check(screen, band_screen, failures):
    """The grid's first row in `screen`, the caption band in `band_screen` (the same screen, or the parts read)."""
    width, height = screen.width, screen.height
    # The layout in units of the width: icons 0.1 wide, 6 a row, the first centre 0.0875 from the left and from
    # the top; the selected icon may be larger, grown in place. The icons glide to their places, a quarter of the
    # way a frame: within half a percent of the width they are there (a window of another size is far off).
    margin = 0.0875 * width
    tolerance = max(2, 0.005 * width)
    for colour, centre_x in ((RED, margin), (BLUE, width - margin)):
        x, y = round(centre_x), round(margin)
        left, right = run_of(screen, colour, x, y, -1, 0), run_of(screen, colour, x, y, 1, 0)
        top, bottom = run_of(screen, colour, x, y, 0, -1), run_of(screen, colour, x, y, 0, 1)
        middle = ((left + right) / 2, (top + bottom) / 2)
        if abs(middle[0] - centre_x) > tolerance or abs(middle[1] - margin) > tolerance:
            failures.append("icon %s centred at %s, not (%.1f, %.1f)" % (colour, middle, centre_x, margin))
        if right - left + 1 < 0.1 * width - tolerance:
            failures.append("icon %s %d pixels wide, less than a tenth of the width" % (colour, right - left + 1))
    # The caption band: 6 % of the height along the bottom edge, dark (the background at 40 %) across the whole
    # width from its top row to the last, with the name in white, centred.
    band = max(20, round(height * 0.06))
    for y in (height - band, height - 1):
        lit = [x for x in range(0, width, 2) if max(band_screen.pixel(x, y)) > 0.4 * 255 + 4]
        if lit:
            failures.append("row %d not darkened by the band: %d pixels lit, from x %d" % (y, len(lit), lit[0]))
    glyphs = [(x, y) for y in range(height - band, height, 2) for x in range(0, width, 2)
              if min(band_screen.pixel(x, y)) > 200]
    if len(glyphs) < 20:
        failures.append("no caption: %d bright pixels in the band" % len(glyphs))
        return
    xs = [x for x, _ in glyphs]
    if abs((min(xs) + max(xs)) / 2 - width / 2) > band:
        failures.append("caption not centred: x %d to %d" % (min(xs), max(xs)))


def main():
    wine = sys.argv[1] == "--wine"
    program_path, screenshot = os.path.abspath(sys.argv[-2]), os.path.abspath(sys.argv[-1])
    games = tempfile.mkdtemp(prefix="marrowlume-games-")
    try:
        if wine:
            env = wine_environment()
            with profile_state(env, "screen_sizes") as state:
                home_with_games(state, games, GAMES, "Z:" + games)
                return drive(["wine", program_path], env, screenshot, wine)
        with tempfile.TemporaryDirectory(prefix="marrowlume-home-") as home:
            home_with_games(os.path.join(home, ".marrowlume"), games, GAMES, games)
            return drive([program_path], dict(os.environ, HOME=home), screenshot, wine)
    finally:
        shutil.rmtree(games, ignore_errors=True)


def icon_sizes(window):
    """The sizes of the icons in the window's _NET_WM_ICON: width, height, then that many pixels, repeated."""
    text = subprocess.run(["xprop", "-id", window, "-notype", "-len", "100000000", "_NET_WM_ICON"],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    sizes = set(re.findall(r"Icon \((\d+) x (\d+)\)", text))
    if not sizes and "=" in text:
        numbers = [int(n) for n in re.findall(r"\d+", text.split("=", 1)[1])]
        while len(numbers) >= 2:
            sizes.add((numbers[0], numbers[1]))
            numbers = numbers[2 + numbers[0] * numbers[1]:]
    return sorted(sizes)


def drive(command, env, screenshot, wine):
    failures = []
    output = tempfile.TemporaryFile()
    started = time.monotonic()
    program = subprocess.Popen(command, env=env, stdout=output, stderr=subprocess.DEVNULL)
    try:
        expected = Screen()
        window = find_window(120, program)
        if window is None:
            failures.append("no window titled Marrowlume")
            return report(failures, output)
        geometry = dict(re.findall(r"(\w+)=(\d+)", xdotool("getwindowgeometry", "--shell", window).stdout))
        place = tuple(int(geometry.get(k, -1)) for k in ("X", "Y", "WIDTH", "HEIGHT"))
        if place != (0, 0, expected.width, expected.height):
            failures.append("window at %s on a %dx%d screen" % (place, expected.width, expected.height))
        # Only the first row and the band are read while the icons glide to their places.
        first_row_end = round(0.0875 * expected.width + 0.1 * expected.width) + 2
        band_top = expected.height - max(20, round(expected.height * 0.06))

        def settled():
            attempt = []
            check(Screen(0, first_row_end), Screen(band_top), attempt)
            return not attempt

        appeared = time.monotonic() - started
        wait_for(settled, 120, program, interval=0.5)
        print("window after %.1f s, grid settled after %.1f s" % (appeared, time.monotonic() - started))
        screen = Screen()
        screen.save(screenshot)
        check(screen, screen, failures)
        if wine:
            # Wine hands the window class's icons, the big one and the small one, to the X server (in a while).
            sizes = []

            def both_icons():
                sizes[:] = icon_sizes(window)
                return len(sizes) >= 2

            if not wait_for(both_icons, 30, program):
                failures.append("the window has not the program's big and small icons: %s" % sizes)
        print("%dx%d checked in %.1f s; screenshot %s" % (expected.width, expected.height,
                                                          time.monotonic() - started, screenshot))
        return report(failures, output)
    finally:
        if program.poll() is None:
            if wine:
                xdotool("key", "alt+F4")
                try:
                    program.wait(30)
                except subprocess.TimeoutExpired:
                    pass
            if program.poll() is None:
                program.kill()
            program.wait()
        output.close()


def report(failures, output):
    for failure in failures:
        print("FAIL: " + failure)
    if failures:
        output.flush()
        output.seek(0)
        print("program output:\n" + output.read().decode(errors="replace"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
