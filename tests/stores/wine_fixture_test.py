#!/usr/bin/env python3
"""The fixture PC under Wine: its folders on the prefix's drives C:, D: and E:, its registry written by "wine reg add", and
the Windows build's finder reading them through the real registry.

    wine_fixture_test.py STORES_WINE_CHECK_EXE [--journey MARROWLUME_EXE]

Runs in a copy of $WINEPREFIX (with a Wine server of its own), whose D: and E: are fresh folders. With --journey (under
Xvfb), the PC also holds what a new user meets in the first hour (writeFirstHourPC), and the program runs on it as that
user would have set it up: the libraries typed the Windows way, a hand-made folder of games typed without its "\\*", one
game defined. Checks: Morrowind and Oblivion as Steam installs them are recognised; Settings offers the folder's "\\*"
form; the band points at the panel; suggested names are as the stores mean them, folders that hold no game are
neither suggested nor counted; the Japanese name in the band is drawn with the system's font (as wide as its glyphs
are, not as boxes). Screenshots of the band go to the working directory."""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "opengl"))
from wineprefix import copy_prefix  # noqa: E402


def main():
    program = sys.argv[1]
    journey = sys.argv[3] if len(sys.argv) == 4 and sys.argv[2] == "--journey" else None
    extra = ["--first-hour"] if journey else []
    env = dict(os.environ)
    env.setdefault("WINEPREFIX", "/tmp/marrowlume-wine-%d" % os.getuid())
    env.setdefault("WINEDEBUG", "-all")
    env.setdefault("WINEDLLOVERRIDES", "mscoree,mshtml=;winemenubuilder.exe=d")
    shared = env["WINEPREFIX"]
    work = tempfile.mkdtemp(prefix="marrowlume-stores-wine-")
    env["WINEPREFIX"] = os.path.join(work, "prefix")
    os.mkdir(env["WINEPREFIX"])
    try:
        copy_prefix(shared, env["WINEPREFIX"], env)
        for drive in ("d", "e"):
            folder = os.path.join(work, drive)
            os.mkdir(folder)
            link = os.path.join(env["WINEPREFIX"], "dosdevices", drive + ":")
            if os.path.lexists(link):
                os.remove(link)
            os.symlink(folder, link)

        def wine(*arguments):
            # Windows programs' output goes through a file: Wine's helpers would hold a pipe open.
            with tempfile.TemporaryFile() as output:
                status = subprocess.run(["wine"] + list(arguments), env=env, stdout=output, stderr=subprocess.DEVNULL,
                                        cwd=work).returncode
                output.seek(0)
                return status, output.read().decode("utf-8", "replace").replace("\r", "")

        status, commands = wine(program, "write", "http://pictures.test", *extra)
        if status != 0:
            print("write failed (%d):\n%s" % (status, commands))
            return 1
        batch = os.path.join(work, "registry.bat")
        with open(batch, "w", newline="\r\n") as file:
            file.write("@echo off\n" + commands)
        status, output = wine("cmd", "/c", "registry.bat")
        if status != 0 or "ERROR" in output.upper():
            print("reg add failed (%d):\n%s\n%s" % (status, commands, output))
            return 1
        status, output = wine(program, "check", *extra)
        print(output, end="")
        if status != 0 or not journey:
            return status
        import first_hour  # noqa: E402 (the X server's side, for this part only)
        return first_hour.run(journey, program, env, wine)
    finally:
        subprocess.run(["wineserver", "-k"], env=env, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], env=env, stderr=subprocess.DEVNULL)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
