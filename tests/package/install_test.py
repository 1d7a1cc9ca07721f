#!/usr/bin/env python3
"""The Windows release under Wine, as a user installs, runs, upgrades and removes it.

Usage: with_xvfb.sh install_test.py PACKAGE_DIR VERSION_FILE

PACKAGE_DIR holds what scripts/windows.sh package made for the version in VERSION_FILE. In the Wine prefix of
the run ($WINEPREFIX): the checksums; a silent install (files, the Start-menu shortcut with its minimised
console, the Apps & features entry, no Startup entry); the installed program's compareImages; an upgrade over
an older copy with /AUTOSTART (the Startup entry); while the installed program runs, the installer and the
uninstaller refuse and a second start says "Marrowlume is already running" and leaves the first serving; a silent
uninstall that keeps .marrowlume, and one with /REMOVEDATA that removes it; the portable zip's program.
The profile's .marrowlume is the test's own (made and removed by it, never one it did not make).
"""

import hashlib
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "opengl"))
from xscreen import (find_window, panel_status, png, profile_state, wait_for, wine_environment,  # noqa: E402
                     wine_path, write, xdotool)

UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Marrowlume"
SW_SHOWMINNOACTIVE = 7


class Failures(list):
    def check(self, condition, message):
        if not condition:
            self.append(message)
        return condition


def wine(arguments, env, cwd=None, timeout=120):
    """Exit status and output (without carriage returns) of a Windows program."""
    with tempfile.TemporaryFile() as out:
        status = subprocess.run(["wine", *arguments], env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=out,
                                stderr=subprocess.DEVNULL, timeout=timeout).returncode
        out.seek(0)
        return status, out.read().decode(errors="replace").replace("\r", "")


def registry(env):
    """The values of the Apps & features entry, or None when it is missing."""
    status, output = wine(["reg", "query", UNINSTALL_KEY], env)
    if status != 0:
        return None
    return {m.group(1): m.group(3).strip() for m in re.finditer(r"^\s+(\S+)\s+(REG_\w+)\s+(.*)$", output, re.M)}


def shortcut(path):
    """(show command, whether it leads to marrowlume.exe) of a .lnk file, or None when it is missing."""
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        data = f.read()
    show = struct.unpack_from("<I", data, 0x3C)[0]
    lowered = data.lower()
    target = b"marrowlume.exe" in lowered or "marrowlume.exe".encode("utf-16-le") in lowered
    return show, target


def compare_images(program, directory, env):
    status, output = wine([program, "compareImages", "a.png", "b.png"], env, cwd=directory)
    return status == 0 and re.fullmatch(r"[0-9a-f]{32} a\.png\n[0-9a-f]{32} b\.png\n\d+% match\n", output), output


def wait_gone(path, seconds):
    """The uninstaller runs from a copy of itself that outlives the command: wait for its work."""
    return wait_for(lambda: not os.path.exists(path), seconds)


def main():
    package, version_file = (os.path.abspath(a) for a in sys.argv[1:3])
    with open(version_file, encoding="ascii") as f:
        version = f.read().strip()
    setup = os.path.join(package, "Marrowlume-%s-setup.exe" % version)
    portable = os.path.join(package, "Marrowlume-%s-win64.zip" % version)
    failures = Failures()
    if not failures.check(os.path.exists(setup) and os.path.exists(portable),
                          "no release of %s in %s: run scripts/windows.sh package" % (version, package)):
        return report(failures)
    with open(os.path.join(package, "SHA256SUMS"), encoding="ascii") as f:
        sums = f.read()
    for path in (portable, setup):
        with open(path, "rb") as f:
            line = "%s  %s" % (hashlib.sha256(f.read()).hexdigest(), os.path.basename(path))
        failures.check(line in sums.splitlines(), "SHA256SUMS lacks %r" % line)

    env = wine_environment()
    work = tempfile.mkdtemp(prefix="marrowlume-install-")
    try:
        write(os.path.join(work, "a.png"), png(9, 9, (200, 40, 40)))
        write(os.path.join(work, "b.png"), png(9, 9, (40, 40, 200)))
        with profile_state(env, "install_test") as state:
            # Nothing to scan: an empty folder instead of the default folders on C:.
            os.makedirs(os.path.join(work, "games"))
            write(os.path.join(state, "settings.txt"), "Z:%s/*\n" % os.path.join(work, "games"))
            installed(setup, version, state, work, env, failures)
        unzipped(portable, work, env, failures)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return report(failures)


def installed(setup, version, state, work, env, failures):
    directory = os.path.join(wine_path("LOCALAPPDATA", env), "Programs", "Marrowlume")
    programs = os.path.join(wine_path("APPDATA", env), "Microsoft", "Windows", "Start Menu", "Programs")
    # Windows names ignore letter case; Wine's Startup folder is "StartUp".
    startup = next((n for n in os.listdir(programs) if n.lower() == "startup"), "Startup")
    menu_entry = os.path.join(programs, "Marrowlume.lnk")
    startup_entry = os.path.join(programs, startup, "Marrowlume.lnk")
    program = os.path.join(directory, "marrowlume.exe")
    uninstaller = os.path.join(directory, "uninstall.exe")
    if os.path.exists(directory):
        failures.append("%s is there before the install" % directory)
        return

    status, _ = wine([setup, "/S"], env)
    failures.check(status == 0, "the silent install ended with %d" % status)
    for name in ("marrowlume.exe", "README.txt", "uninstall.exe", "licences/Marrowlume.txt",
                 "licences/libjpeg-turbo.txt", "licences/gcc-runtime.txt"):
        failures.check(os.path.isfile(os.path.join(directory, name)), "installed without %s" % name)
    failures.check(shortcut(menu_entry) == (SW_SHOWMINNOACTIVE, True),
                   "Start-menu shortcut: %s (show command, to marrowlume.exe)" % (shortcut(menu_entry),))
    failures.check(shortcut(startup_entry) is None, "a Startup entry that was not asked for")
    entry = registry(env) or {}
    expected = {"DisplayName": "Marrowlume", "DisplayVersion": version, "Publisher": "The Marrowlume developers"}
    failures.check(all(entry.get(k) == v for k, v in expected.items()), "Apps & features entry: %s" % entry)
    failures.check(entry.get("UninstallString", "").lower().endswith('uninstall.exe"') and
                   entry.get("QuietUninstallString", "").endswith(" /S"), "uninstall commands: %s" % entry)
    failures.check(int(entry.get("EstimatedSize", "0"), 0) > 1000, "size in KB: %s" % entry.get("EstimatedSize"))

    matched, output = compare_images(program, work, env)
    failures.check(matched, "the installed compareImages printed %r" % output)

    # An older version in place: the upgrade replaces the program and the entry, and adds the Startup entry.
    with open(program, "rb") as f:
        release = f.read()
    write(program, b"MZ an older version")
    wine(["reg", "add", UNINSTALL_KEY, "/v", "DisplayVersion", "/d", "2025.1.1.0", "/f"], env)
    status, _ = wine([setup, "/S", "/AUTOSTART"], env)
    failures.check(status == 0, "the upgrade ended with %d" % status)
    with open(program, "rb") as f:
        failures.check(f.read() == release, "the upgrade left the older program")
    failures.check((registry(env) or {}).get("DisplayVersion") == version, "the upgrade left the older version")
    failures.check(shortcut(startup_entry) == (SW_SHOWMINNOACTIVE, True),
                   "Startup entry after /AUTOSTART: %s" % (shortcut(startup_entry),))

    while_running(setup, program, uninstaller, directory, work, env, failures)

    status, _ = wine([uninstaller, "/S"], env)
    failures.check(wait_gone(directory, 60) and status == 0, "the silent uninstall left %s" % directory)
    failures.check(shortcut(menu_entry) is None and shortcut(startup_entry) is None, "shortcuts left")
    failures.check(registry(env) is None, "the Apps & features entry left")
    failures.check(os.path.isfile(os.path.join(state, "settings.txt")), "the uninstall removed .marrowlume")

    wine([setup, "/S"], env)
    status, _ = wine([uninstaller, "/S", "/REMOVEDATA"], env)
    failures.check(wait_gone(directory, 60), "the second uninstall left %s" % directory)
    failures.check(wait_gone(state, 10), "/REMOVEDATA left .marrowlume")


def while_running(setup, program, uninstaller, directory, work, env, failures):
    with tempfile.TemporaryFile() as output:
        running = subprocess.Popen(["wine", program], env=env, cwd=work, stdin=subprocess.DEVNULL, stdout=output,
                                   stderr=subprocess.DEVNULL)
        try:
            if not failures.check(find_window(120, running) is not None, "the installed program shows no window"):
                return
            status, _ = wine([setup, "/S"], env)
            failures.check(status == 2, "the install under the running program ended with %d, not 2" % status)
            # In place (_?=), the uninstaller's status is its own.
            status, _ = wine([uninstaller, "/S", "_?=" + wine_output_path(directory, env)], env)
            failures.check(status == 2 and os.path.exists(program) and registry(env) is not None,
                           "the uninstall under the running program ended with %d" % status)

            status, printed = wine([program], env, cwd=work)
            failures.check(status == 0 and printed == "Marrowlume is already running\n",
                           "the second start ended with %d, printing %r" % (status, printed))
            failures.check(running.poll() is None and panel_status() == 200, "the first one no longer serves")

            xdotool("mousemove", "10", "10")
            xdotool("key", "alt+F4")
            running.wait(60)
        finally:
            if running.poll() is None:
                running.kill()
                running.wait()


def wine_output_path(path, env):
    """The Windows form of a path on this side."""
    return wine(["winepath", "-w", path], env)[1].strip()


def unzipped(portable, work, env, failures):
    target = os.path.join(work, "unzipped")
    with zipfile.ZipFile(portable) as archive:
        names = archive.namelist()
        archive.extractall(target)
    for name in ("Marrowlume/marrowlume.exe", "Marrowlume/README.txt", "Marrowlume/licences/Marrowlume.txt"):
        failures.check(name in names, "the zip lacks %s" % name)
    failures.check(all(n.startswith("Marrowlume/") for n in names), "the zip holds more than its folder")
    matched, output = compare_images(os.path.join(target, "Marrowlume", "marrowlume.exe"), work, env)
    failures.check(matched, "the unzipped compareImages printed %r" % output)


def report(failures):
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    started = time.monotonic()
    code = main()
    print("in %.1f s" % (time.monotonic() - started))
    sys.exit(code)
