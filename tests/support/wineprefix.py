#!/usr/bin/env python3
"""A private copy of the tests' Wine prefix, for tests that need a Wine server of their own.

    wineprefix.py SHARED TARGET

The shared prefix is in use while it is copied: other tests make and remove folders in its users' Temp folders, and
its server replaces its registry files. Those folders are left out and files gone before they are read are skipped."""
import os
import shutil
import subprocess
import sys


def _temp_folders(folder, names):
    # drive_c/users/<user>/Temp (and AppData/Local/Temp, where a prefix keeps it)
    return [name for name in names if name.lower() == "temp" and os.path.isdir(os.path.join(folder, name))
            and "users" in folder.replace(os.sep, "/").lower().split("/")]


def _copy_what_is_left(source, target):
    try:
        shutil.copy2(source, target, follow_symlinks=False)
    except FileNotFoundError:
        pass


def copy_prefix(shared, target, env):
    """Fills the folder `target` with a copy of the prefix `shared`, or boots a new prefix there when `shared` has
    none yet."""
    if os.path.exists(os.path.join(shared, "system.reg")):
        left_out = []

        def leave_out_temp(folder, names):
            temp = _temp_folders(folder, names)
            left_out.extend(os.path.join(target, os.path.relpath(folder, shared), name) for name in temp)
            return temp

        try:
            shutil.copytree(shared, target, symlinks=True, ignore=leave_out_temp,
                            copy_function=_copy_what_is_left, dirs_exist_ok=True)
        except shutil.Error as error:
            # Folders removed while they were listed; anything else is a fault.
            real = [entry for entry in error.args[0] if os.path.lexists(entry[0])]
            if real:
                raise
        for folder in left_out:
            os.makedirs(folder, exist_ok=True)
    else:
        subprocess.run(["wine", "wineboot", "-i"], env=dict(env, WINEPREFIX=target), stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True)


if __name__ == "__main__":
    copy_prefix(sys.argv[1], sys.argv[2], dict(os.environ))
