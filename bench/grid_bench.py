#!/usr/bin/env python3
"""The grid with a large library, on the real program: homes of N games whose icons are all stored (each its own
picture), on an Xvfb screen of 1920 x 1080 drawn by Mesa's llvmpipe. For each N it reports

  first frame     seconds from the program's start to its grid's first frame (the screen watched through X)
  RSS up          resident set (MiB) a few seconds after the grid is up
  RSS back        resident set after scrolling to the last row and back to the first, and the peak (HWM)
  main ms/frame   CPU time of the program's main thread per frame while it scrolls a row at a time from the
                  first row to the last (the thread's own clock over the frames that Mesa's HUD counts)

and, with --panel, the same figure while the panel saves 500 new games one after another (as the Review's "Save
500 games" does), and the seconds from a save's answer until its game's icon shows in the grid.

It runs itself in a private network namespace (so it needs root), where port 1122 is free.

  sudo python3 bench/grid_bench.py [--program build/release/marrowlume] [--games 1000 10000] [--panel]

--program may name an older build, to compare. The homes are made once under --homes and kept.
"""
import argparse
import http.client
import json
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "opengl"))
import xscreen  # noqa: E402
from first_start import run_inside, start_xvfb  # noqa: E402

INSIDE = "MARROWLUME_GRID_BENCH_INSIDE"
HUD_PERIOD = 0.25
PER_ROW = 6


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", default=os.path.join(ROOT, "build/release/marrowlume"))
    parser.add_argument("--watch", default=os.path.join(ROOT, "build/release/bench/first_frame_watch"))
    parser.add_argument("--games", type=int, nargs="+", default=[1000, 10000])
    parser.add_argument("--runs", type=int, default=3, help="starts for the first frame's figure (default 3)")
    parser.add_argument("--key-delay", type=int, default=25, help="milliseconds between Down presses (default 25)")
    parser.add_argument("--panel", action="store_true", help="also save 500 games through the panel")
    parser.add_argument("--homes", default=os.path.join(tempfile.gettempdir(), "marrowlume-grid-bench"))
    return parser.parse_args()


# ---- homes ----

def icon_png(k):
    """Game k's icon: 256 x 256, a colour of its own running into a gradient, so no two are alike."""
    rows = b"".join(b"\0" + bytes(((k * 37) % 256, y, (k * 11 + y) % 256, 255)) * 256 for y in range(256))
    def chunk(kind, data):
        return len(data).to_bytes(4, "big") + kind + data + zlib.crc32(kind + data).to_bytes(4, "big")
    header = (256).to_bytes(4, "big") * 2 + bytes((8, 6, 0, 0, 0))
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b"")


def make_home(directory, games, unidentified=0):
    """A home of `games` identified installations with stored icons (and `unidentified` folders with a game
    in each that no definition knows), made once and kept."""
    root = os.path.join(directory, f"{games}-{unidentified}")
    home = os.path.join(root, "home")
    if os.path.exists(os.path.join(root, "ready")):
        return root, home
    subprocess.run(["rm", "-rf", root], check=True)
    state = os.path.join(home, ".marrowlume")
    definitions = []
    for k in range(games):
        name = f"Game {k:05d}"
        executable = f"game{k}.exe"
        xscreen.write(os.path.join(root, "games", f"g{k:05d}", executable), "x")
        region = f"{k + 1:032x}_0_0_64_64"
        xscreen.write(os.path.join(state, "icons", region), icon_png(k))
        definitions.append(f"{name}\n{executable}\n{executable}\n{region}\nhttp://127.0.0.1:9/{k}.png\n")
    for k in range(unidentified):
        xscreen.write(os.path.join(root, "games", f"new{k:04d}", f"new{k}.exe"), "x")
    xscreen.write(os.path.join(state, "games.txt"), "".join(definitions))
    xscreen.write(os.path.join(state, "settings.txt"), os.path.join(root, "games") + "/*\n")
    xscreen.write(os.path.join(root, "ready"), "")
    return root, home


# ---- the program ----

class Run:
    """The program on its home, with Mesa's HUD counting its frames into a file."""

    def __init__(self, arguments, home, environment):
        self.hud = tempfile.mkdtemp(prefix="marrowlume-hud-")
        env = dict(environment, HOME=home, GALLIUM_HUD="fps", GALLIUM_HUD_VISIBLE="false",
                   GALLIUM_HUD_PERIOD=str(HUD_PERIOD), GALLIUM_HUD_DUMP_DIR=self.hud)
        watcher = subprocess.Popen([arguments.watch, "dark"], stdout=subprocess.PIPE, text=True, env=environment)
        if watcher.stdout.readline().strip() != "dark":
            sys.exit("grid_bench: the watcher could not read the screen")
        self.log = open(os.path.join(os.path.dirname(home), "program.log"), "w")
        started = time.monotonic()
        self.program = subprocess.Popen([arguments.program], stdout=self.log, stderr=subprocess.STDOUT, env=env)
        out, _ = watcher.communicate(timeout=300)
        self.first_frame = float(out.strip()) - started

    def status(self, field):
        with open(f"/proc/{self.program.pid}/status") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1]) / 1024
        return None

    def main_thread_seconds(self):
        with open(f"/proc/{self.program.pid}/task/{self.program.pid}/schedstat") as f:
            return int(f.read().split()[0]) / 1e9

    def hud_values(self):
        try:
            with open(os.path.join(self.hud, "fps")) as f:
                return [float(line) for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def measure(self, action):
        """Main-thread milliseconds per frame while `action` runs, and the frames counted."""
        time.sleep(2 * HUD_PERIOD)
        before, cpu = len(self.hud_values()), self.main_thread_seconds()
        action()
        time.sleep(2 * HUD_PERIOD)
        values = self.hud_values()[before:]
        cpu = self.main_thread_seconds() - cpu
        frames = sum(values) * HUD_PERIOD
        return (1000 * cpu / frames if frames else float("nan")), frames

    def end(self):
        self.program.send_signal(signal.SIGTERM)
        try:
            self.program.wait(30)
        except subprocess.TimeoutExpired:
            self.program.kill()
            self.program.wait()
        self.log.close()
        subprocess.run(["rm", "-rf", self.hud])


def press(key, times, delay):
    xscreen.xdotool("key", "--delay", str(delay), "--repeat", str(times), key)


# ---- the panel ----

class PictureHost:
    """One picture over HTTP on loopback, for the saves."""

    def __init__(self):
        import http.server
        # Left half blue, right half a pattern: a hash of its own.
        rows = b"".join(b"\0" + b"".join(bytes((0, 0, 255)) if x < 32 else bytes(((x * 7 + y * 13) % 256,) * 3)
                                         for x in range(64)) for y in range(64))
        picture = xscreen.png_file(64, 64, zlib.compress(rows))

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *arguments):
                pass

            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Type", "image/png")
                self.send_header("Content-Length", str(len(picture)))
                self.end_headers()
                self.wfile.write(picture)

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/blue.png"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()


def save(root, k, name, url):
    body = json.dumps({"save": True, "installation": {"path": os.path.join(root, "games", f"new{k:04d}")},
                       "game": {"name": name, "executableFile": f"new{k}.exe", "identifierFile": f"new{k}.exe",
                                "iconURL": url, "iconRegion": {"left": 0, "top": 0, "size": 32}}})
    connection = http.client.HTTPConnection("127.0.0.1", 1122, timeout=60)
    try:
        connection.request("POST", "/setInstallationGame", body, {"Host": "localhost:1122"})
        answer = json.loads(connection.getresponse().read())
    finally:
        connection.close()
    if answer.get("saveStatus") != "Complete":
        sys.exit(f"grid_bench: the save of {name} failed: {answer}")


def first_cell_blue():
    drawn = xscreen.Screen(150, 190).average(160, 160, 16, 16)
    return xscreen.blended_over(drawn, (0, 0, 255))


# ---- the rows ----

def bench(arguments, games, environment):
    root, home = make_home(arguments.homes, games)
    starts = []
    for _ in range(arguments.runs - 1):
        run = Run(arguments, home, environment)
        starts.append(run.first_frame)
        run.end()
    run = Run(arguments, home, environment)
    starts.append(run.first_frame)
    try:
        time.sleep(3)
        up = run.status("VmRSS")
        rows = (games + PER_ROW - 1) // PER_ROW - 1
        scroll, frames = run.measure(lambda: press("Down", rows, arguments.key_delay))
        time.sleep(1)
        press("Up", rows, arguments.key_delay)
        time.sleep(3)
        back, peak = run.status("VmRSS"), run.status("VmHWM")
        still, _ = run.measure(lambda: time.sleep(3))
    finally:
        run.end()
    return {"games": games, "first frame": statistics.median(starts), "first frames": starts, "RSS up": up,
            "RSS back": back, "HWM": peak, "main ms/frame scrolling": scroll, "frames scrolling": frames,
            "main ms/frame still": still}


def bench_panel(arguments, games, environment):
    """One save timed from its answer until its icon shows (its name sorts first), then 500 saves one after
    another, while the grid shows `games`."""
    root, home = make_home(arguments.homes, games, unidentified=501)
    host = PictureHost()
    run = Run(arguments, home, environment)
    try:
        time.sleep(3)
        if first_cell_blue():
            sys.exit("grid_bench: the first place is blue before the save")
        save(root, 500, "!!! timed", host.url)
        answered = time.monotonic()
        latency = time.monotonic() - answered if xscreen.wait_for(first_cell_blue, 20, interval=0.01) else None
        during, frames = run.measure(lambda: [save(root, k, f"!{k:04d} saved", host.url) for k in range(500)])
    finally:
        run.end()
        subprocess.run(["rm", "-rf", root])  # its definitions are saved: made anew next time
    return {"games": games, "main ms/frame during 500 saves": during, "frames during saves": frames,
            "seconds from save to icon": latency}


def inside(arguments):
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    os.makedirs(arguments.homes, exist_ok=True)
    xvfb, display = start_xvfb()
    environment = dict(os.environ, DISPLAY=display)
    environment.pop(INSIDE, None)
    results = []
    try:
        for games in arguments.games:
            os.environ["DISPLAY"] = display
            results.append(bench(arguments, games, environment))
            if arguments.panel:
                results.append(bench_panel(arguments, games, environment))
    finally:
        xvfb.kill()
        xvfb.wait()
    print(f"program {arguments.program}, 1920 x 1080, {arguments.runs} starts per first frame")
    print(f"{'games':>7} {'first frame s':>14} {'RSS up MiB':>11} {'RSS back':>9} {'peak':>6} "
          f"{'main ms/frame scrolling':>24} {'still':>6}")
    for r in results:
        if "RSS up" in r:
            print(f"{r['games']:7d} {r['first frame']:14.2f} {r['RSS up']:11.0f} {r['RSS back']:9.0f} {r['HWM']:6.0f} "
                  f"{r['main ms/frame scrolling']:24.2f} {r['main ms/frame still']:6.2f}")
    for r in results:
        if "seconds from save to icon" in r:
            latency = r["seconds from save to icon"]
            print(f"{r['games']:7d} games: main ms/frame during 500 saves {r['main ms/frame during 500 saves']:.2f} "
                  f"({r['frames during saves']:.0f} frames); from a save's answer to its icon shown: "
                  f"{'never' if latency is None else '%.2f s' % latency}")
    print(json.dumps(results))


def main():
    arguments = parse_arguments()
    for path in (arguments.program, arguments.watch):
        if not os.access(path, os.X_OK):
            sys.exit(f"grid_bench: {path} is missing: build the release preset first")
    run_inside(INSIDE, ["--net"], lambda: inside(arguments),
               "grid_bench: needs root (a private network namespace, where port 1122 is free)")


if __name__ == "__main__":
    main()
