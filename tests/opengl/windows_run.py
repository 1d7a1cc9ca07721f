#!/usr/bin/env python3
"""The normal run of marrowlume.exe under Wine, driven through the X server like a user would.

Usage: with_xvfb.sh windows_run.py path/to/marrowlume.exe

The program's home is the profile directory of the Wine prefix's user (a fresh prefix per test run, or the
prefix that scripts/wine-run.sh uses). The test makes .marrowlume there with the settings, the definitions and
two ready icons, scans a temporary games directory through Wine's Z: drive, and removes .marrowlume again; it
never touches a .marrowlume that it did not make. Checks: the grid shows the icons over the background, the
panel answers on 127.0.0.1:1122, Tab switches the background, a typed letter filters the grid and Escape clears
it, Alt+F4 ends the run with exit status 0.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xscreen import (Screen, WINDOW_TITLE, blended_over, find_window, home_with_games, output_text,  # noqa: E402
                     panel_status, profile_state, wine_environment, xdotool, wait_for)

RED, GREEN = (255, 0, 0), (0, 255, 0)


def dark_share(screen):
    """The share of pixels in the band below the grid whose brightest channel is below 64 (sampled)."""
    dark = total = 0
    for y in range(640, 1040, 4):
        for x in range(0, 1920, 4):
            total += 1
            dark += max(screen.pixel(x, y)) < 64
    return dark / total


def main():
    program_path = os.path.abspath(sys.argv[1])
    env = wine_environment()
    games = tempfile.mkdtemp(prefix="marrowlume-games-")
    output = tempfile.TemporaryFile()
    try:
        with profile_state(env, "windows_run") as state:
            home_with_games(state, games, [("Alpha", RED), ("Beta", GREEN)], "Z:" + games)
            return drive(program_path, env, output)
    finally:
        output.close()
        shutil.rmtree(games, ignore_errors=True)


def drive(program_path, env, output):
    program = None
    try:
        started = time.monotonic()
        program = subprocess.Popen(["wine", program_path], env=env, stdout=output, stderr=subprocess.DEVNULL)

        def printed():
            return output_text(output)

        def fail(message):
            print("FAIL: " + message)
            print("program output:\n" + printed())
            return 1

        if find_window(120, program) is None:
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
        before = dark_share(Screen())
        if before <= 0.6:
            return fail("the first background is not mostly dark: %.2f" % before)
        xdotool("key", "Tab")
        after = [before]

        def switched():
            after[0] = dark_share(Screen())
            return after[0] < 0.3

        if not wait_for(switched, 60, program):
            return fail("Tab did not switch the background: dark share %.2f before, %.2f after" % (before, after[0]))

        # A typed letter (WM_CHAR) filters the grid to Beta; Escape clears it, and the program goes on.
        def first_cell(icon):
            return lambda: blended_over(Screen().average(168 - 4, 168 - 4, 9, 9), icon)

        xdotool("type", "b")
        if not wait_for(first_cell(GREEN), 60, program):
            return fail("typing b did not bring Beta to the first place")
        xdotool("key", "Escape")
        if not wait_for(first_cell(RED), 60, program):
            return fail("Escape did not bring Alpha back to the first place")
        if program.poll() is not None:
            return fail("Escape ended the program")
        # Alt+F4, the system's close command, ends the run.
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


if __name__ == "__main__":
    sys.exit(main())
