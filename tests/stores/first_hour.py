"""A new user's first hour, on the fixture PC under Wine (see wine_fixture_test.py): the program started on a
2560 x 1440 screen with the libraries typed the Windows way, driven through its panel's routes and read from the X
server like a user would see it."""
import http.client
import json
import os
import subprocess
import tempfile
import time

from xscreen import Screen, find_window, output_text, png, wait_for, wine_path, write, xdotool

JAPANESE = "OKAMI HD / \u5927\u795e \u7d76\u666f\u7248"  # the fixture's firstHourJapaneseName
TYPED = [r"C:\Program Files (x86)\Steam\steamapps\common\*", r"E:\SteamLibrary\steamapps\common\*", r"E:\XboxGames\*",
         r"E:\Epic Games\*", r"E:\GOG Games\*", r"D:\Games"]
STEAM, LIBRARY = "C:/Program Files (x86)/Steam/steamapps/common", "E:/SteamLibrary/steamapps/common"


def api(path, body='""'):
    connection = http.client.HTTPConnection("127.0.0.1", 1122, timeout=30)
    try:
        connection.request("POST", path, body=body.encode(), headers={"Host": "localhost:1122"})
        reply = connection.getresponse()
        data = reply.read()
        if reply.status != 200:
            raise AssertionError("%s answered %d: %s" % (path, reply.status, data[:300]))
        return json.loads(data)
    finally:
        connection.close()


def band_text(height):
    """The first and last column of the white text in the band along the bottom edge (None when there is none)."""
    band = max(20, round(height * 0.06))
    screen = Screen(height - band)
    left = right = None
    for y in range(band):
        row = screen.data[y * screen.stride:y * screen.stride + screen.width * 4]
        for x in range(screen.width):
            if row[4 * x] > 200 and row[4 * x + 1] > 200 and row[4 * x + 2] > 200:
                left = x if left is None else min(left, x)
                right = x if right is None else max(right, x)
                break
        for x in range(screen.width - 1, -1, -1):
            if row[4 * x] > 200 and row[4 * x + 1] > 200 and row[4 * x + 2] > 200:
                right = max(right, x)
                break
    return None if left is None else (left, right)


def run(program_path, helper, env, wine):
    failures = []
    height = Screen(0, 1).height
    band = max(20, round(height * 0.06))
    # The Japanese name's width in the band's font, with this prefix's fonts and with boxes (the helper measures
    # with the program's own text code).
    status, measured = wine(helper, "measure", "%.2f" % (band * 0.55))
    if status != 0:
        print("measure failed: " + measured)
        return 1
    with_glyphs, with_boxes = (float(w) for w in measured.split())

    state = os.path.join(wine_path("USERPROFILE", env), ".marrowlume")
    write(os.path.join(state, "settings.txt"), "\n".join(TYPED) + "\n")
    # One game defined in an earlier session, with its icon made; the rest are the catalogue's.
    region = "%032x_0_0_32_32" % 0x0CA31
    write(os.path.join(state, "icons", region), png(256, 256, (230, 120, 40)))
    write(os.path.join(state, "games.txt"), "%s\nokami.exe\nokami.exe\n%s\nhttp://127.0.0.1:9/okami.png\n" % (JAPANESE, region))

    output = tempfile.TemporaryFile()
    program = subprocess.Popen(["wine", program_path], env=env, stdout=output, stderr=subprocess.DEVNULL)

    def printed():
        return output_text(output)

    try:
        started = time.monotonic()
        window = find_window(120, program)
        if window is None:
            print("FAIL: no window\nprogram output:\n" + printed())
            return 1
        xdotool("mousemove", str(Screen(0, 1).width // 2), str(height // 2))
        # The band points at the panel once the grid shows: a line across more than half the screen.
        text = [None]

        def hinted():
            text[0] = band_text(height)
            return text[0] is not None and text[0][1] - text[0][0] > Screen(0, 1).width // 2

        if not wait_for(hinted, 90, program, interval=0.5):
            failures.append("no hint in the band: text at %s" % (text[0],))
        Screen().save(os.path.abspath("first-hour-band-hint.png"))
        print("hint after %.1f s" % (time.monotonic() - started))

        # Morrowind and Oblivion as Steam installs them, and the catalogue's Hollow Knight, are recognised; the
        # folders that hold no game are marked so.
        listed = {i["path"]: i for i in api("/installations")["installations"]}
        for folder, name in (("Morrowind", "Morrowind"), ("Oblivion", "Oblivion"), ("Hollow Knight", "Hollow Knight")):
            found = listed.get(LIBRARY + "/" + folder, {})
            if found.get("names") != [name] or not found.get("identified"):
                failures.append("%s not recognised: %s" % (folder, found))
        for folder in (STEAM + "/Steamworks Shared", "E:/XboxGames/GameSave"):
            if not listed.get(folder, {}).get("notAGame"):
                failures.append("%s not marked as no game: %s" % (folder, listed.get(folder)))

        # D:\Games typed without "\*": Settings says it holds games, and offers the form that scans each.
        folders = api("/settings")["foldersOfGames"]
        if folders != [{"directory": r"D:\Games", "gameFolders": 3, "identified": 1, "eachFolder": "D:\\Games\\*"}]:
            failures.append("no offer beside D:\\Games: %s" % folders)
        each = api("/setDirectories", json.dumps(TYPED[:-1] + ["D:\\Games\\*"]))
        if each["foldersOfGames"]:
            failures.append("the folders' form is still offered: %s" % each["foldersOfGames"])
        if not {i["path"]: i for i in api("/installations")["installations"]}.get("D:/Games/Fallout 4", {}).get("identified"):
            failures.append("Fallout 4 in D:\\Games not recognised once each folder is scanned")

        # The suggestions: names as the stores mean them, no folder that holds no game, no generic identifier.
        suggested = {s["path"]: s for s in api("/suggestions")}
        names = {LIBRARY + "/DARK SOULS III": "DARK SOULS III", "E:/Epic Games/rocketleague": "Rocket League",
                 "E:/GOG Games/HoMM 3 Complete": "Heroes of Might and Magic 3: Complete", "D:/Games/DDLC-1.1.1-pc": "DDLC"}
        for path, name in names.items():
            if suggested.get(path, {}).get("name") != name:
                failures.append("suggested name for %s: %s, not %s" % (path, suggested.get(path, {}).get("name"), name))
        marked = [s["name"] for s in suggested.values() if any(mark in s["name"] for mark in "\u2122\u00ae\u00a9")]
        if marked:
            failures.append("names with marks: %s" % marked)
        for path in (STEAM + "/Steamworks Shared", "E:/XboxGames/GameSave", LIBRARY + "/Morrowind", LIBRARY + "/Oblivion"):
            if path in suggested:
                failures.append("%s suggested" % path)
        if suggested.get("D:/Games/Lantern Keep", {}).get("identifierFile") != "keep.dat":
            failures.append("Lantern Keep identified by %s" % suggested.get("D:/Games/Lantern Keep"))

        # Hollow Knight, Morrowind, Oblivion, then the Japanese name: drawn as wide as its glyphs, not its boxes.
        for _ in range(3):
            xdotool("key", "Right")
            time.sleep(0.3)

        widths = []

        def japanese():
            text[0] = band_text(height)
            if text[0] is None:
                return False
            width = text[0][1] - text[0][0] + 1
            if width not in widths:
                widths.append(width)
            return abs(width - with_glyphs) < min(0.4 * band, abs(width - with_boxes))

        if not wait_for(japanese, 20, program, interval=0.5):
            failures.append("the band's text was %s pixels wide; the Japanese name is %.0f with glyphs, %.0f with boxes" %
                            (widths, with_glyphs, with_boxes))
        Screen().save(os.path.abspath("first-hour-band-japanese.png"))

        xdotool("key", "alt+F4")
        try:
            code = program.wait(60)
        except subprocess.TimeoutExpired:
            failures.append("still running 60 s after Alt+F4")
            code = 0
        if code != 0:
            failures.append("exit status %d" % code)
        if "couldn't" in printed():
            failures.append("a failure was printed")
        for failure in failures:
            print("FAIL: " + failure)
        if failures:
            print("program output:\n" + printed())
        else:
            print("the first hour passed in %.1f s" % (time.monotonic() - started))
        return 1 if failures else 0
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()
        output.close()
