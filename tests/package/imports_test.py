#!/usr/bin/env python3
"""The program needs no DLL beyond those of every Windows 10 and 11: its import table, read with MinGW's objdump,
names only DLLs of this list. (The window's libraries, opengl32, gdi32, shlwapi and XInput 1.4, are loaded by name
when the window opens; they are part of every Windows 10 and 11 too.)

And it never keeps the PC awake: no function that asks the system to stay on, makes the system timer finer or
wakes the PC from sleep is imported or named for a look-up by name at run time. (SetWaitableTimer is imported: the
web host's I/O loop sets its timer with fResume FALSE, which wakes only the process.)

Usage: imports_test.py PROGRAM.exe
"""

import re
import subprocess
import sys

SYSTEM_DLLS = {
    "advapi32.dll", "bcrypt.dll", "crypt32.dll", "gdi32.dll", "kernel32.dll", "msvcrt.dll", "mswsock.dll",
    "ole32.dll", "shell32.dll", "shlwapi.dll", "user32.dll", "userenv.dll", "winhttp.dll", "ws2_32.dll",
}

KEEPS_PC_AWAKE = {
    # power requests
    "SetThreadExecutionState", "PowerCreateRequest", "PowerSetRequest",
    # a finer system timer
    "timeBeginPeriod", "NtSetTimerResolution", "ZwSetTimerResolution",
    # waking the PC
    "SetWaitableTimerEx", "SetSuspendState",
}


def main():
    headers = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", sys.argv[1]], check=True, stdout=subprocess.PIPE,
                             text=True).stdout
    imported = sorted({name.lower() for name in re.findall(r"^\s*DLL Name: (\S+)", headers, re.M)})
    print("imports: " + " ".join(imported))
    foreign = [name for name in imported if name not in SYSTEM_DLLS]
    if not imported or foreign:
        print("FAIL: imports DLLs that Windows does not have: %s" % (foreign or "(no import table read)"))
        return 1
    # Imported names and names looked up at run time are both zero-terminated strings in the file.
    with open(sys.argv[1], "rb") as f:
        strings = set(re.findall(rb"(?<=\0)[A-Za-z]{6,40}(?=\0)", f.read()))
    named = sorted(name for name in KEEPS_PC_AWAKE if name.encode() in strings)
    if named:
        print("FAIL: names functions that keep the PC awake: %s" % " ".join(named))
        return 1
    if b"SetWaitableTimer" not in strings or b"GetModuleHandleW" not in strings:
        print("FAIL: the names of the functions it calls were not read")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
