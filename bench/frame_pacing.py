#!/usr/bin/env python3
"""Frames a second and CPU of the real program with the 205 built-in games installed and their icons stored, on
an Xvfb screen of its own with a window manager (openbox), 30 seconds in each state:

  visible        the launcher in front, with the focus
  minimised      minimised through the window manager
  unfocused      restored, another window in front with the focus (the launcher still shows around it)
  idle           the focus back, then no input for longer than the idle time
  visible at 4K  on a 3840 x 2160 screen

and the CPU per frame at 1920 x 1080 and 3840 x 2160 (the visible rows). Frames are counted from outside, as the
image requests of the launcher's connection that the X server's RECORD extension reports (each swap puts the
whole picture into the window, mapped or not), so an older build is measured the same way; CPU is the process's, every thread (Mesa's renderer too), as a share of one core. While
a state is measured without standing for "no input", the pointer moves a pixel every 3 s, so that a build with an
idle time does not go idle. Needs root for a private network namespace (port 1122).

  sudo python3 bench/frame_pacing.py [--program build/release/bench/marrowlume_short_idle] [--seconds 30]

The default program is the release program built with its idle time taken from MARROWLUME_IDLE_SECONDS (a
benchmark build: the program itself keeps 10 minutes); --program may name an older build, whose idle row then
shows what it does without input. --screenshots DIR saves the screen at both sizes.
"""
import argparse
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

from first_start import builtin_games, catalogue_pictures, install_games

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

def make_home(directory, catalogue):
    pictures = catalogue_pictures(catalogue)
    home = os.path.join(directory, "home")
    library = os.path.join(home, "Games")
    state = os.path.join(home, ".marrowlume")
    os.makedirs(os.path.join(state, "images"), mode=0o700)
    games = builtin_games()
    install_games(library, games)
    for name, _, _, region, url in games:
        picture = pictures.get(urllib.parse.urlsplit(url).path)
        if picture is None:
            sys.exit(f"frame_pacing: no picture in the catalogue for {name}")
        shutil.copyfile(picture, os.path.join(state, "images", region.split("_")[0]))
    with open(os.path.join(state, "settings.txt"), "w") as f:
        f.write(library + "/*")
    return home, len(games)


# ---- the X server: a screen, a window manager, and the frames a client presents ----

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


class _Range8(ctypes.Structure):
    _fields_ = [("first", ctypes.c_ubyte), ("last", ctypes.c_ubyte)]


class _Range16(ctypes.Structure):
    _fields_ = [("first", ctypes.c_ushort), ("last", ctypes.c_ushort)]


class _ExtensionRange(ctypes.Structure):
    _fields_ = [("major", _Range8), ("minor", _Range16)]


class _RecordRange(ctypes.Structure):  # XRecordRange
    _fields_ = [("core_requests", _Range8), ("core_replies", _Range8), ("ext_requests", _ExtensionRange),
                ("ext_replies", _ExtensionRange), ("delivered_events", _Range8), ("device_events", _Range8),
                ("errors", _Range8), ("client_started", ctypes.c_int), ("client_died", ctypes.c_int)]


class _InterceptData(ctypes.Structure):  # XRecordInterceptData
    _fields_ = [("id_base", ctypes.c_ulong), ("server_time", ctypes.c_ulong), ("client_seq", ctypes.c_ulong),
                ("category", ctypes.c_int), ("client_swapped", ctypes.c_int),
                ("data", ctypes.POINTER(ctypes.c_ubyte)), ("data_len", ctypes.c_ulong)]


class SwapCounter:
    """Counts the frames a client presents: the X server's RECORD extension reports each request that puts an
    image into a window (PutImage, MIT-SHM's ShmPutImage, Present's PresentPixmap), also into a window that is not
    mapped. One swap comes as one burst of them."""

    BURST_GAP = 0.002  # seconds; the requests of one swap come within it, swaps are further apart
    FROM_CLIENT = 1  # XRecordFromClient
    _CALLBACK = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.POINTER(_InterceptData))

    def __init__(self, display, window):
        self.x11 = x11 = ctypes.CDLL("libX11.so.6")
        self.record = record = ctypes.CDLL("libXtst.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        for function in (x11.XConnectionNumber, x11.XCloseDisplay):
            function.argtypes = [ctypes.c_void_p]
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XQueryExtension.argtypes = [ctypes.c_void_p, ctypes.c_char_p] + [ctypes.POINTER(ctypes.c_int)] * 3
        record.XRecordAllocRange.restype = ctypes.POINTER(_RecordRange)
        record.XRecordCreateContext.restype = ctypes.c_ulong
        record.XRecordCreateContext.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.POINTER(ctypes.c_ulong),
                                                ctypes.c_int, ctypes.POINTER(ctypes.POINTER(_RecordRange)),
                                                ctypes.c_int]
        record.XRecordEnableContextAsync.argtypes = [ctypes.c_void_p, ctypes.c_ulong, self._CALLBACK,
                                                     ctypes.c_void_p]
        record.XRecordProcessReplies.argtypes = [ctypes.c_void_p]
        record.XRecordDisableContext.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        record.XRecordFreeData.argtypes = [ctypes.POINTER(_InterceptData)]
        self.control = x11.XOpenDisplay(display.encode())
        self.data = x11.XOpenDisplay(display.encode())
        ranges = []
        put_image = record.XRecordAllocRange()
        put_image.contents.core_requests.first = put_image.contents.core_requests.last = 72  # X_PutImage
        ranges.append(put_image)
        for extension, minor in ((b"MIT-SHM", 3), (b"Present", 1)):  # ShmPutImage, PresentPixmap
            major, event, error = ctypes.c_int(), ctypes.c_int(), ctypes.c_int()
            if x11.XQueryExtension(self.control, extension, ctypes.byref(major), ctypes.byref(event),
                                   ctypes.byref(error)):
                requests = record.XRecordAllocRange()
                requests.contents.ext_requests.major.first = requests.contents.ext_requests.major.last = major.value
                requests.contents.ext_requests.minor.first = requests.contents.ext_requests.minor.last = minor
                ranges.append(requests)
        client = (ctypes.c_ulong * 1)(window)  # any resource names its client
        self.context = record.XRecordCreateContext(self.control, 0, client, 1,
                                                   (ctypes.POINTER(_RecordRange) * len(ranges))(*ranges), len(ranges))
        if not self.context:
            sys.exit("frame_pacing: the X server has no RECORD extension")
        x11.XSync(self.control, 0)
        self.lock = threading.Lock()
        self.frames = 0
        self.last = 0.0
        self.callback = self._CALLBACK(self.intercepted)
        record.XRecordEnableContextAsync(self.data, self.context, self.callback, None)
        self.running = True
        self.thread = threading.Thread(target=self.watch, daemon=True)
        self.thread.start()

    def intercepted(self, _, data):
        if data.contents.category == self.FROM_CLIENT:
            now = time.monotonic()
            with self.lock:
                if now - self.last > self.BURST_GAP:
                    self.frames += 1
                self.last = now
        self.record.XRecordFreeData(data)

    def watch(self):
        descriptor = self.x11.XConnectionNumber(self.data)
        while self.running:
            select.select([descriptor], [], [], 0.1)
            self.record.XRecordProcessReplies(self.data)

    def count(self):
        with self.lock:
            return self.frames

    def close(self):
        self.running = False
        self.thread.join()
        self.record.XRecordDisableContext(self.control, self.context)
        self.x11.XSync(self.control, 0)
        for connection in (self.data, self.control):
            self.x11.XCloseDisplay(connection)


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
        self.frames = SwapCounter(screen.display, self.window)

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
