#!/usr/bin/env python3
"""Frames a second and CPU of the real program with the 205 built-in games installed and their icons stored, on
an Xvfb screen of its own with a window manager (openbox), 30 seconds in each state:

  visible        the launcher in front, with the focus
  minimised      minimised through the window manager
  unfocused      restored, another window in front with the focus (the launcher still shows around it)
  idle           the focus back, then no input for longer than the idle time
  visible at 4K  on a 3840 x 2160 screen

and the CPU per frame at 1920 x 1080 and 3840 x 2160 (the visible rows). Frames are counted from outside, as the
X server's damage reports on the launcher's window (each swap draws the whole window), so an older build is
measured the same way; CPU is the process's, every thread (Mesa's renderer too), as a share of one core. While
a state is measured without standing for "no input", the pointer moves a pixel every 3 s, so that a build with an
idle time does not go idle. Needs root for a private network namespace (port 1122).

  sudo python3 bench/frame_pacing.py [--program build/release/bench/marrowlume_short_idle] [--seconds 30]

The default program is the release program built with its idle time taken from MARROWLUME_IDLE_SECONDS (a
benchmark build: the program itself keeps 10 minutes); --program may name an older build, whose idle row then
shows what it does without input. --screenshots DIR saves the screen at both sizes.
"""
import argparse
import csv
import ctypes
import os
import select
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The catalogue's source data beside the repository (or beside the folder of worktrees that holds it).
CATALOGUE = next((path for path in (os.path.normpath(os.path.join(ROOT, *[".."] * up, "shared", "catalogue"))
                                    for up in (1, 2)) if os.path.isdir(path)), "")
INSIDE = "MARROWLUME_FRAME_PACING_INSIDE"
IDLE_SECONDS = 8


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", default=os.path.join(ROOT, "build/release/bench/marrowlume_short_idle"))
    parser.add_argument("--catalogue", default=CATALOGUE)
    parser.add_argument("--seconds", type=float, default=30, help="seconds each state is measured (default 30)")
    parser.add_argument("--screenshots", help="a directory for launcher-1920x1080.png and launcher-3840x2160.png")
    return parser.parse_args()


# ---- the home: every built-in game installed, its picture stored ----

def builtin_games():
    with open(os.path.join(ROOT, "data/builtin-games.txt"), encoding="utf-8") as f:
        lines = f.read().split("\n")
    return [lines[i:i + 5] for i in range(0, len(lines) - 4, 5)]


def make_home(directory, catalogue):
    pictures = {}
    with open(os.path.join(catalogue, "sources.tsv"), newline="") as f:
        for row in csv.DictReader(f, delimiter="\t"):
            pictures[row["raw_url"]] = os.path.join(catalogue, row["local_file"])
    home = os.path.join(directory, "home")
    library = os.path.join(home, "Games")
    state = os.path.join(home, ".marrowlume")
    os.makedirs(os.path.join(state, "images"), mode=0o700)
    games = builtin_games()
    for number, (name, executable, identifier, region, url) in enumerate(games):
        folder = os.path.join(library, f"{number:03d} " + "".join(c if c.isalnum() else "_" for c in name))
        for relative in {executable, identifier}:
            path = os.path.join(folder, relative)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            open(path, "a").close()
        if url not in pictures:
            sys.exit(f"frame_pacing: no picture in the catalogue for {name}")
        shutil.copyfile(pictures[url], os.path.join(state, "images", region.split("_")[0]))
    with open(os.path.join(state, "settings.txt"), "w") as f:
        f.write(library + "/*")
    return home, len(games)


# ---- the X server: a screen, a window manager, and the damage on a window ----

class Screen:
    def __init__(self, size):
        self.server = None
        for number in range(300, 400):
            if os.path.exists(f"/tmp/.X{number}-lock"):
                continue
            server = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", f"{size}x24", "-nolisten", "tcp",
                                       "-noreset", "-br"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            for _ in range(200):
                if os.path.exists(f"/tmp/.X11-unix/X{number}") or server.poll() is not None:
                    break
                time.sleep(0.05)
            if server.poll() is None and os.path.exists(f"/tmp/.X11-unix/X{number}"):
                self.server, self.display = server, f":{number}"
                break
            server.kill()
        if self.server is None:
            sys.exit("frame_pacing: could not start Xvfb")
        self.environment = dict(os.environ, DISPLAY=self.display)
        self.manager = subprocess.Popen(["openbox"], env=self.environment, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        for _ in range(200):
            if b"window id" in self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]):
                break
            time.sleep(0.05)

    def run(self, command):
        return subprocess.run(command, env=self.environment, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout

    def close(self):
        for process in (self.manager, self.server):
            process.kill()
            process.wait()


class DamageCounter:
    """Counts the frames drawn into a window: each swap reaches the X server as one burst of damage reports."""

    BURST_GAP = 0.002  # seconds; the drawing of one frame comes within it, frames are further apart

    def __init__(self, display, window):
        self.x11 = ctypes.CDLL("libX11.so.6")
        damage = ctypes.CDLL("libXdamage.so.1")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        for function in (self.x11.XConnectionNumber, self.x11.XPending, self.x11.XFlush, self.x11.XCloseDisplay):
            function.argtypes = [ctypes.c_void_p]
        self.x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        damage.XDamageQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                                 ctypes.POINTER(ctypes.c_int)]
        damage.XDamageCreate.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
        damage.XDamageCreate.restype = ctypes.c_ulong
        self.connection = self.x11.XOpenDisplay(display.encode())
        event_base, error_base = ctypes.c_int(), ctypes.c_int()
        if not damage.XDamageQueryExtension(self.connection, ctypes.byref(event_base), ctypes.byref(error_base)):
            sys.exit("frame_pacing: the X server has no DAMAGE extension")
        self.damage_event = event_base.value
        damage.XDamageCreate(self.connection, window, 0)  # every rectangle drawn
        self.x11.XFlush(self.connection)
        self.lock = threading.Lock()
        self.frames = 0
        self.last = 0.0
        self.running = True
        self.thread = threading.Thread(target=self.watch, daemon=True)
        self.thread.start()

    def watch(self):
        event = ctypes.create_string_buffer(192)  # sizeof(XEvent)
        descriptor = self.x11.XConnectionNumber(self.connection)
        while self.running:
            select.select([descriptor], [], [], 0.1)
            while self.x11.XPending(self.connection):
                self.x11.XNextEvent(self.connection, event)
                if ctypes.cast(event, ctypes.POINTER(ctypes.c_int))[0] != self.damage_event:
                    continue
                now = time.monotonic()
                with self.lock:
                    if now - self.last > self.BURST_GAP:
                        self.frames += 1
                    self.last = now

    def count(self):
        with self.lock:
            return self.frames

    def close(self):
        self.running = False
        self.thread.join()
        self.x11.XCloseDisplay(self.connection)


# ---- the program ----

def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")  # utime, stime


class Program:
    def __init__(self, arguments, home, screen, log):
        environment = dict(screen.environment, HOME=home, MARROWLUME_IDLE_SECONDS=str(IDLE_SECONDS))
        self.process = subprocess.Popen([arguments.program], env=environment, stdout=log, stderr=subprocess.STDOUT)
        self.screen = screen
        self.window = 0
        deadline = time.monotonic() + 60
        while not self.window and time.monotonic() < deadline:
            found = screen.run(["xdotool", "search", "--name", "^Marrowlume$"]).split()
            self.window = int(found[0]) if found else 0
            if self.process.poll() is not None:
                sys.exit(f"frame_pacing: the program ended (see {log.name})")
            time.sleep(0.1)
        if not self.window:
            sys.exit("frame_pacing: no launcher window")
        self.frames = DamageCounter(screen.display, self.window)

    def measure(self, seconds, nudge):
        """Frames a second and CPU (% of one core) over `seconds`; with `nudge`, the pointer moves now and then."""
        frames, cpu, start = self.frames.count(), cpu_seconds(self.process.pid), time.monotonic()
        end = start + seconds
        while time.monotonic() < end:
            if nudge:
                self.screen.run(["xdotool", "mousemove_relative", "--", "1" if int(time.monotonic()) % 2 else "-1",
                                 "0"])
            time.sleep(min(3, max(0, end - time.monotonic())))
        elapsed = time.monotonic() - start
        return (self.frames.count() - frames) / elapsed, (cpu_seconds(self.process.pid) - cpu) / elapsed * 100

    def xdotool(self, *command):
        self.screen.run(["xdotool", *command])

    def close(self):
        self.frames.close()
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def states(arguments, home, directory, log):
    rows = {}
    screen = Screen("1920x1080")
    try:
        program = Program(arguments, home, screen, log)
        time.sleep(5)  # the grid shows, the icons are in
        if arguments.screenshots:
            screen.run(["import", "-window", "root", os.path.join(arguments.screenshots, "launcher-1920x1080.png")])
        rows["visible"] = program.measure(arguments.seconds, True)
        program.xdotool("windowminimize", str(program.window))
        time.sleep(2)
        rows["minimised"] = program.measure(arguments.seconds, False)
        program.xdotool("windowactivate", str(program.window))
        time.sleep(1)
        other = subprocess.Popen(["xmessage", "-geometry", "480x200+40+40", "Another program, in front"],
                                 env=screen.environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(2)
        rows["unfocused"] = program.measure(arguments.seconds, True)
        other.kill()
        other.wait()
        program.xdotool("windowactivate", str(program.window))
        time.sleep(IDLE_SECONDS + 2)
        rows["idle"] = program.measure(arguments.seconds, False)
        program.close()
    finally:
        screen.close()
    screen = Screen("3840x2160")
    try:
        program = Program(arguments, home, screen, log)
        time.sleep(5)
        if arguments.screenshots:
            screen.run(["import", "-window", "root", os.path.join(arguments.screenshots, "launcher-3840x2160.png")])
        rows["visible at 3840 x 2160"] = program.measure(arguments.seconds, True)
        program.close()
    finally:
        screen.close()
    return rows


def inside(arguments):
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    directory = tempfile.mkdtemp(prefix="marrowlume-frame-pacing-")
    try:
        home, games = make_home(directory, arguments.catalogue)
        with open(os.path.join(directory, "program.log"), "a") as log:
            # A first start makes every icon from its stored picture; the measured ones find them made.
            screen = Screen("1920x1080")
            try:
                program = Program(arguments, home, screen, log)
                icons = os.path.join(home, ".marrowlume", "icons")
                deadline = time.monotonic() + 120
                while time.monotonic() < deadline and len(os.listdir(icons) if os.path.isdir(icons) else []) < games:
                    time.sleep(0.2)
                program.close()
            finally:
                screen.close()
            rows = states(arguments, home, directory, log)
        print(f"{games} built-in games, icons stored; {arguments.seconds:.0f} s a state; program {arguments.program}")
        print(f"{'state':24} {'frames/s':>9} {'CPU % of a core':>16} {'CPU ms/frame':>13}")
        for label, (rate, cpu) in rows.items():
            per_frame = f"{cpu * 10 / rate:13.1f}" if rate > 0.5 else f"{'-':>13}"
            print(f"{label:24} {rate:9.1f} {cpu:16.1f} {per_frame}")
        hd, uhd = rows["visible"], rows["visible at 3840 x 2160"]
        if hd[0] > 0.5 and uhd[0] > 0.5:
            print(f"CPU per frame, 3840 x 2160 / 1920 x 1080: {(uhd[1] / uhd[0]) / (hd[1] / hd[0]):.2f}")
    finally:
        shutil.rmtree(directory, ignore_errors=True)


def main():
    arguments = parse_arguments()
    arguments.program = os.path.abspath(arguments.program)
    if not os.access(arguments.program, os.X_OK):
        sys.exit(f"frame_pacing: {arguments.program} is missing: build the release preset first")
    if arguments.screenshots:
        arguments.screenshots = os.path.abspath(arguments.screenshots)
        os.makedirs(arguments.screenshots, exist_ok=True)
    if os.environ.get(INSIDE):
        inside(arguments)
        return
    if os.geteuid() != 0:
        sys.exit("frame_pacing: needs root (a private network namespace for port 1122)")
    os.execvp("unshare", ["unshare", "--net", "env", f"{INSIDE}=1", sys.executable] + sys.argv)


if __name__ == "__main__":
    main()
