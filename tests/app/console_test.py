#!/usr/bin/env python3
"""The program on the command line with names outside ASCII, and its console window.

Usage: console_test.py PROGRAM           (the Linux build)
       console_test.py --wine PROGRAM    (marrowlume.exe under Wine, in $WINEPREFIX)

Both builds: compareImages gets file names in several scripts and prints them as given, also inside a failure.
Under Wine, in a pseudo-terminal as a console (in a copy of the prefix): the names show in the terminal; a failure
in a console that the program owns alone asks for Enter and waits for it; started from a command interpreter
(cmd), or after success, the program ends by itself.
"""

import os
import pty
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from wineprefix import copy_prefix  # noqa: E402

PROMPT = "Press Enter to close this window."
FIRST, SECOND, MISSING = "Jürgen.png", "日本.png", "Ærø-missing.png"


def png(width, height, pixel):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def run_to_file(command, directory, env):
    """What the command prints to a file, without carriage returns."""
    with tempfile.TemporaryFile() as out:
        status = subprocess.run(command, cwd=directory, env=env, stdin=subprocess.DEVNULL, stdout=out,
                                stderr=subprocess.DEVNULL, timeout=120).returncode
        out.seek(0)
        return status, out.read().decode("utf-8", errors="replace").replace("\r", "")


def screen_text(data):
    """A terminal's bytes as plain text: cursor moves forward become spaces, other control sequences go."""
    text = data.decode("utf-8", errors="replace")
    text = re.sub(r"\x1b\[(\d*)C", lambda m: " " * int(m.group(1) or 1), text)
    text = re.sub(r"\x1b\][^\x07]*\x07|\x1b\[[0-9;?]*[A-Za-z]|\r", "", text)
    return text


def flat(text):
    """The text without line ends, which the terminal's width puts anywhere."""
    return text.replace("\n", "")


class Terminal:
    """A command in a pseudo-terminal, as in a console window."""

    def __init__(self, command, directory, env):
        self.master, slave = pty.openpty()
        self.process = subprocess.Popen(command, cwd=directory, env=env, stdin=slave, stdout=slave, stderr=slave,
                                        close_fds=True, start_new_session=True)
        os.close(slave)
        self.data = b""

    def read_until(self, condition, seconds):
        """Reads until condition(text) holds, the command ends, or the seconds pass; returns the text."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline and not condition(screen_text(self.data)):
            ready, _, _ = select.select([self.master], [], [], 0.2)
            if ready:
                try:
                    chunk = os.read(self.master, 4096)
                except OSError:
                    chunk = b""
                if not chunk and self.process.poll() is not None:
                    break
                self.data += chunk
            elif self.process.poll() is not None:
                break
        return screen_text(self.data)

    def finish(self, seconds):
        """Reads until the command ends (killed after the seconds); returns its status (None if killed) and text."""
        self.read_until(lambda _: self.process.poll() is not None, seconds)
        if self.process.poll() is None:
            self.process.kill()
        status = self.process.wait()
        self.read_until(lambda _: False, 1)
        os.close(self.master)
        return (status if status >= 0 else None), screen_text(self.data)


def main():
    wine = sys.argv[1] == "--wine"
    program = os.path.abspath(sys.argv[-1])
    env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
    command = [program]
    if wine:
        env.setdefault("WINEPREFIX", "/tmp/marrowlume-wine-%d" % os.getuid())
        env.setdefault("WINEDEBUG", "-all")
        env.setdefault("WINEDLLOVERRIDES", "mscoree,mshtml=;winemenubuilder.exe=d")
        command = ["wine", program]
    failures = []

    def check(condition, message, output):
        if not condition:
            failures.append("%s\n--- output:\n%s" % (message, output))

    with tempfile.TemporaryDirectory(prefix="marrowlume-console-") as directory:
        with open(os.path.join(directory, FIRST), "wb") as f:
            f.write(png(9, 9, lambda x, y: (30 * x, 30 * x, 30 * x)))
        with open(os.path.join(directory, SECOND), "wb") as f:
            f.write(png(9, 9, lambda x, y: (30 * y, 0, 0)))

        hashes = r"[0-9a-f]{32} "
        status, output = run_to_file(command + ["compareImages", FIRST, SECOND], directory, env)
        check(status == 0 and re.fullmatch(hashes + re.escape(FIRST) + "\n" + hashes + re.escape(SECOND) +
                                           r"\n\d+% match\n", output),
              "compareImages with names outside ASCII (status %s)" % status, output)
        status, output = run_to_file(command + ["compareImages", FIRST, MISSING], directory, env)
        check(status == 0 and output.startswith("run couldn't hash second file (hashImageFile couldn't read %s (" %
                                                MISSING),
              "a missing file named outside ASCII (status %s)" % status, output)

        if wine:
            console_cases(program, directory, env, check)

    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


def console_cases(program, directory, env, check):
    """Under Wine, in pseudo-terminals. A key typed into a Wine console makes Wine start the prefix's desktop,
    without a display here, which would leave the other tests' windows without one: these cases run in a copy of
    the prefix, with a Wine server of their own."""
    shared = env["WINEPREFIX"]
    env = dict(env, WINEPREFIX=tempfile.mkdtemp(prefix="marrowlume-console-wine-"))
    try:
        copy_prefix(shared, env["WINEPREFIX"], env)
        command = ["wine", program]
        failing = ["compareImages", SECOND, MISSING]
        message = "run couldn't hash second file (hashImageFile couldn't read %s (" % MISSING

        # A console of its own: the failure, then the prompt, and the program waits for Enter.
        terminal = Terminal(command + failing, directory, env)
        text = terminal.read_until(lambda t: PROMPT in flat(t), 120)
        waiting = terminal.process.poll() is None
        # Keys typed before the program reads are dropped: Enter until it ends.
        for _ in range(60 if PROMPT in flat(text) else 0):
            os.write(terminal.master, b"\r")
            terminal.read_until(lambda _: terminal.process.poll() is not None, 1)
            if terminal.process.poll() is not None:
                break
        status, text = terminal.finish(10)
        text = flat(text)
        check(message in text and PROMPT in text and text.index(message) < text.index(PROMPT),
              "own console: the failure, with its names, and then the prompt", text)
        check(waiting and status == 0, "own console: waits for Enter, then ends with 0 (%s)" % status, text)

        # Started from a command interpreter, and after success: no prompt, the program ends by itself.
        for case, arguments in (("from cmd", ["wine", "cmd", "/c", program] + failing),
                                ("success", command + ["compareImages", FIRST, FIRST])):
            terminal = Terminal(arguments, directory, env)
            status, text = terminal.finish(120)
            text = flat(text)
            check(status == 0 and PROMPT not in text, "%s: ends without a prompt (%s)" % (case, status), text)
            expected = message if case == "from cmd" else "100% match"
            check(expected in text, "%s: shows %r" % (case, expected), text)
    finally:
        subprocess.run(["wineserver", "-k"], env=env, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], env=env, stderr=subprocess.DEVNULL)
        shutil.rmtree(env["WINEPREFIX"], ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
